#pragma once
// The run: the names of its files checked, every input read, every measurement evaluated into
// the pending outputs, and the outputs committed together.

#include <filesystem>
#include <functional>
#include <string>

#include "product/product_fields.hpp"
#include "choices/run_choices.hpp"

namespace o3avk::run {

// What the command line chooses.
struct RunOptions {
  // The station folder: every input is read from it and the text outputs are written to it.
  std::filesystem::path directory = ".";
  // The choices the run is made with (choices/run_choices.hpp); the legacy marker rules also
  // take a longitude outside -180 ... 180 as it stands, clamped.
  choices::RunChoices choices;
  unsigned jobs = 0;  // at most this many threads; 0: one for every processor the process may use
  // The netCDF product to write beside the text files (relative to the folder); none if empty.
  std::filesystem::path netcdf;
  product::Station station;            // what the product says of the station besides the settings
  std::string command_line = "o3avk";  // as given, for the product's history
  // After the run, a summary on standard error: the measurements read, the records without a
  // value and why, the ranges of days and columns, the files written.
  bool verbose = false;
  // How long to wait for another run that holds the folder's lock; negative: as long as it takes.
  double wait_seconds = -1;
  // Asked between pieces of the work by the calling thread: true ends the run with
  // Interrupted, its temporaries removed and the earlier outputs as they were.
  std::function<bool()> interrupted;
};

// One run in the options' folder. The progress echo goes to standard output, warnings to
// standard error. Throws IoError for an input or output failure, SettingsRefused for refused
// settings and UsageError for a product name that is a file of the run; whichever, the outputs
// of an earlier run stay as they were.
void run(const RunOptions& options);

}  // namespace o3avk::run
