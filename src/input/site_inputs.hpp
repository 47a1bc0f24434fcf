#pragma once
// The site's inputs, read once for given settings: the two bands' kernel tables and
// climatologies reduced to the site latitude, and the site's twelve monthly albedos from the
// maps, with the run constants of the settings. A run reads them beside its measurement list;
// an evaluation of measurements that come from elsewhere reads them on their own.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "choices/run_choices.hpp"
#include "evaluate/run_constants.hpp"
#include "input/run_settings.hpp"
#include "site/albedo_maps.hpp"
#include "site/position.hpp"
#include "site/site_tables.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"

namespace o3avk::input {

// A file's name as the product lists it, and the SHA-256 of its bytes.
using FileDigest = std::pair<std::string, std::string>;

// Where and how the inputs are read.
struct ReadOptions {
  std::filesystem::path directory = ".";  // the station folder
  choices::RunChoices choices;
  unsigned jobs = 0;     // at most this many threads; 0: one for each file
  bool digests = false;  // the SHA-256 of every file read, for a product
  // The settings' file as refusals name it; empty where the settings were not read from one
  // (a refusal's detail is then the setting and its value alone).
  std::string settings_name;
};

struct SiteInputs {
  site::SitePosition site;
  site::SiteTables site_tables;
  evaluate::RunConstants constants;
  // The SHA-256 of the four tables and the twelve maps, in read order (where asked for).
  std::vector<FileDigest> digests;
  // What the tables and maps hold that is not data, in read order: lines for standard error,
  // without the tool's name and "warning: ".
  std::vector<std::string> warnings;
};

// What every measurement of a run shares, from settings that have passed check_run_settings, the
// run's choices and the site's albedo of each month in the maps: the one place they are made,
// for a run and for whatever evaluates the site's tables without one.
evaluate::RunConstants run_constants(const RunSettings& settings, const choices::RunChoices& choices,
                                     const std::array<double, tables::n_month>& site_albedo);

// The reads of the site's tables and maps, as jobs that a caller runs (parallel::run_all) beside
// reads of its own: kernel tables, climatologies, maps January to December. The settings must
// have passed check_run_settings.
class SiteReader {
 public:
  SiteReader(const RunSettings& settings, const ReadOptions& options);
  void add_jobs(std::vector<std::function<void()>>& jobs);
  // Once every job has run without a failure: the tables reduced to the site.
  SiteInputs finish();

 private:
  // The tables reduced to the site, and what they hold that is not data.
  void reduce();

  const RunSettings& settings_;
  const ReadOptions& options_;
  SiteInputs in_;
  tables::BandTable avk_lo_, avk_hi_, prof_lo_, prof_hi_;
  site::MapPoint map_point_;  // where the maps are read
  std::array<double, tables::n_month> site_albedo_{};
  std::array<std::uint64_t, tables::n_month> albedo_nonfinite_line_{};
  std::atomic<int> tables_left_{0};  // tables not read yet
  bool reduced_ = false;
};

// Checks the settings (SettingsRefused) and reads the site's tables and maps from
// options.directory on at most options.jobs threads; an IoError names the file that cannot be
// read, the first in the order above.
SiteInputs read_site_inputs(const RunSettings& settings, const ReadOptions& options);

}  // namespace o3avk::input
