#pragma once
// Everything a run reads, read once: the settings and their checks, the measurement list, the
// two bands' tables reduced to the site, the site's twelve monthly albedos. The inputs are read
// in parallel; a failure is the one a run reading them one after the other would meet first.
// The site's inputs (tables and maps for given settings) can be read on their own, for evaluations
// of measurements that come from elsewhere than a list file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/measurement_list.hpp"
#include "driver/run_settings.hpp"
#include "evaluate/stages.hpp"
#include "site/albedo_maps.hpp"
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

// A file's name as the product lists it, and the SHA-256 of its bytes.
using FileDigest = std::pair<std::string, std::string>;

struct RunInputs {
  RunSettings settings;
  MeasurementList measurements;  // scanned; read again chunk by chunk as the run goes
  tables::SitePosition site;
  site::SiteTables site_tables;
  evaluate::RunConstants constants;
  std::vector<std::string> warnings;  // lines for standard error, without the tool's name
  // The SHA-256 of every input file read, in the order read (only for a netCDF product).
  std::vector<FileDigest> input_digests;
};

// The settings file of the folder `dir`, read and parsed, not checked; its SHA-256 into
// `digest` where one is wanted. A folder without one is named as no station folder.
RunSettings read_run_settings(const std::filesystem::path& dir, std::string* digest = nullptr);

// The site's inputs: the two bands' tables reduced to the site and its twelve
// monthly albedos, with the run constants of the settings.
struct SiteInputs {
  tables::SitePosition site;
  site::SiteTables site_tables;
  evaluate::RunConstants constants;
  // The SHA-256 of the four tables and the twelve maps, in read order (where asked for).
  std::vector<FileDigest> digests;
  // What the tables and maps hold that is not data, in read order: lines for standard error,
  // without the tool's name and "warning: ".
  std::vector<std::string> warnings;
};

struct SiteReadOptions {
  std::filesystem::path directory = ".";  // where the tables and maps are
  evaluate::MarkerRules markers = evaluate::MarkerRules::mended;
  unsigned jobs = 0;  // at most this many threads; 0: one for each file
  bool digests = false;
  // The settings' file as refusals name it; empty where the settings were not read from one
  // (a refusal's detail is then the setting and its value alone).
  std::string settings_name;
};

// The reads of the site's tables and maps, as jobs that a caller runs (run_all) beside reads of
// its own: kernel tables, climatologies, maps January to December. The settings must have
// passed check_run_settings.
class SiteReader {
 public:
  SiteReader(const RunSettings& settings, const SiteReadOptions& options);
  void add_jobs(std::vector<std::function<void()>>& jobs);
  // Once every job has run without a failure: the tables reduced to the site.
  SiteInputs finish();

 private:
  const RunSettings& settings_;
  const SiteReadOptions& options_;
  SiteInputs in_;
  tables::BandTable avk_lo_, avk_hi_, prof_lo_, prof_hi_;
  site::MapPoint map_point_;  // where the maps are read
  std::array<std::uint64_t, tables::n_month> albedo_nonfinite_line_{};
};

// Checks the settings (SettingsRefused) and reads the site's tables and maps from
// options.directory on at most options.jobs threads; an InputError as read_inputs gives one.
SiteInputs read_site_inputs(const RunSettings& settings, const SiteReadOptions& options);

// Reads every input of a run in the options' folder, on at most options.jobs threads. Throws
// InputError for an input that cannot be read (memory running out included, naming what was
// being read or built) and SettingsRefused for refused settings, in the order in which the inputs
// are read: settings, measurement list, settings check, kernel tables, climatologies, maps
// January to December. Once the settings are read, and before anything else is, the names of
// the run's files are checked (check_run_files): a product that would replace a file of the run
// is a UsageError.
RunInputs read_inputs(const RunOptions& options);

}  // namespace o3avk::driver
