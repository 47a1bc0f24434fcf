#pragma once
// Everything a run reads, read once: the settings and their checks, the measurement list, the
// two bands' tables reduced to the site, the site's twelve monthly albedos. The inputs are read
// in parallel; a failure is the one a run reading them one after the other would meet first.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver/measurement_list.hpp"
#include "driver/run_settings.hpp"
#include "evaluate/stages.hpp"
#include "site/site_tables.hpp"
#include "tables/bands.hpp"

namespace o3avk::driver {

// What the command line chooses.
struct RunOptions {
  // The station folder: every input is read from it and both outputs are written to it.
  std::filesystem::path directory = ".";
  // The legacy rules also take a longitude outside -180 ... 180 as it stands, clamped.
  evaluate::MarkerRules markers = evaluate::MarkerRules::mended;
  unsigned jobs = 0;  // at most this many threads; 0: one for every processor the process may use
  // The netCDF product to write beside the text files (relative to the folder); none if empty.
  std::filesystem::path netcdf;
  std::string command_line = "o3avk";  // as given, for the product's history
};

// How messages name a file of the station folder: with the folder, where it is not the current
// one.
std::string shown_name(const std::filesystem::path& dir, const std::string& name);

struct RunInputs {
  RunSettings settings;
  MeasurementList measurements;  // scanned; read again chunk by chunk as the run goes
  tables::SitePosition site;
  site::SiteTables site_tables;
  evaluate::RunConstants constants;
  std::vector<std::string> warnings;  // lines for standard error, without the tool's name
  // The SHA-256 of every input file read, in the order read (only for a netCDF product).
  std::vector<std::pair<std::string, std::string>> input_digests;
};

// Reads every input of a run in the options' folder, on at most options.jobs threads. Throws
// InputError for an input that cannot be read (memory running out included, naming what was
// being read or built) and SettingsRefused for refused settings, in the order in which the inputs
// are read: settings, measurement list, settings check, kernel tables, climatologies, maps
// January to December.
RunInputs read_inputs(const RunOptions& options);

}  // namespace o3avk::driver
