#pragma once
// Everything a run reads, read once: the measurement list beside the site's inputs (tables and
// maps), once the settings are read. The inputs are read in parallel; a failure is the one a run
// reading them one after the other would meet first.

#include <string>
#include <vector>

#include "input/measurement_list.hpp"
#include "input/run_settings.hpp"
#include "input/site_inputs.hpp"
#include "site/position.hpp"

namespace o3avk::input {

struct RunInputs {
  RunSettings settings;
  MeasurementList measurements;  // scanned; read again chunk by chunk as the run goes
  site::SitePosition site;
  site::SiteTables site_tables;
  evaluate::RunConstants constants;
  std::vector<std::string> warnings;  // lines for standard error, without the tool's name
  // The SHA-256 of every input file read, in the order read (where options.digests): the
  // settings file (from `settings_digest`), the list, the tables, the maps.
  std::vector<FileDigest> input_digests;
};

// Reads the list and the site's inputs for `settings`, read from options.directory, on at most
// options.jobs threads. Throws IoError for an input that cannot be read (memory running out
// included, naming what was being read or built) and SettingsRefused for refused settings, in
// the order in which the inputs are read: measurement list, settings check, kernel tables,
// climatologies, maps January to December.
RunInputs read_inputs(RunSettings settings, const ReadOptions& options, const std::string& settings_digest = "");

// The settings and then everything else, from options.directory.
RunInputs read_inputs(const ReadOptions& options);

}  // namespace o3avk::input
