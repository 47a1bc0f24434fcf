#pragma once
// Every file a run reads and writes, by name, and the checks that no output the run writes would
// replace an input or another output: made once the settings are read, before anything else is
// read and before any output is touched.

#include <optional>
#include <string>
#include <vector>

#include "input/run_settings.hpp"
#include "run/run.hpp"

namespace o3avk::run {

// One file of the run: its path, how messages show it, and what it is to the run.
struct RunFile {
  std::filesystem::path path;
  std::string shown;
  std::string role;  // "the kernel table", "the profile output", ...
};

struct RunFiles {
  std::vector<RunFile> inputs;     // settings, list, then the site's tables and maps
  std::vector<RunFile> outputs;    // the two text files
  std::optional<RunFile> product;  // the netCDF product, where one is written
  std::string list_origin;         // "input_file_o3_avk.dat, line 14": where the list is named
};

// The files of a run with these options and settings. The tables and maps are those of the
// site's bands; `band_index` is unknown (empty) where the settings are refused.
RunFiles run_files(const RunOptions& options, const input::RunSettings& settings, std::optional<int> band_index);

// Refuses what would destroy a file, before anything is created or removed:
// - an output or the product that exists and is not a regular file or a link to one: IoError;
// - a product that is, by any path or link, an input or an output of the run: UsageError (the
//   command line names it);
// - a measurement list that is an output, the product or another input: IoError.
// Each message names both files.
void check_run_files(const RunFiles& files);

}  // namespace o3avk::run
