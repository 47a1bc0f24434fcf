#pragma once
// A station of the module: its settings, the site's tables reduced to it, and the fast evaluation
// over them; Station and Station.from_folder make one from their keywords' rows (station.cpp).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "choices/run_choices.hpp"
#include "evaluate/fast_evaluation.hpp"
#include "input/run_settings.hpp"
#include "input/site_inputs.hpp"
#include "measurements.hpp"
#include "module.hpp"
#include "run/array_evaluation.hpp"

namespace o3avk::python {

// What a station is made from, as its keywords take it: the folder of its tables, its settings
// (given as values, or read from the folder's settings file), the run's choices, and what the
// products say of the station.
struct StationArguments {
  std::filesystem::path folder;
  input::RunSettings settings;
  choices::RunChoices choices;
  product::Station station;
};

class Station {
 public:
  // Reads the site's tables and maps for the arguments' settings (refused as the tool refuses
  // them, `settings_name` naming their file where they were read from one); `digests` are those
  // of the files read before (the settings file).
  Station(StationArguments given, std::vector<input::FileDigest> digests, std::string settings_name);
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  const StationArguments& given() const { return given_; }
  py::object evaluate(const py::object& year, const py::object& day, const py::object& column,
                      const py::object& threads) const;
  // The measurements as the tool's netCDF product holds them (station_dataset.cpp); `history`
  // names the call.
  py::object dataset(const py::object& year, const py::object& day, const py::object& column,
                     const std::string& history) const;

 private:
  // Evaluates without the GIL; between its own share of the measurements the calling thread
  // takes the GIL back for a moment to run the signal handlers, so that Ctrl-C stops a long
  // evaluation at once with the KeyboardInterrupt the handler raised.
  void run_arrays(const Inputs& in, const run::ProductArrays& out, unsigned threads) const;

  StationArguments given_;
  std::vector<input::FileDigest> digests_;  // the settings file (from a folder), then the site's files
  input::SiteInputs site_;
  std::unique_ptr<evaluate::FastEvaluator> fast_;  // over site_.site_tables
};

}  // namespace o3avk::python
