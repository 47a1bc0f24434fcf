#pragma once
// The run sequence: settings, measurement list, checks, tables, site reduction, albedo maps,
// then the measurement loop writing both output files.

#include <filesystem>
#include <ostream>

#include "evaluate/stages.hpp"

namespace o3avk::driver {

// What the command line chooses.
struct RunOptions {
  // The legacy rules also take a longitude outside -180 ... 180 as it stands, clamped.
  evaluate::MarkerRules markers = evaluate::MarkerRules::mended;
};

// One run in folder `dir`, which stands for the current directory: every input is read from it
// and both outputs are written to it. Range messages and the progress echo go to `out`.
// Throws InputError for an input or output failure and SettingsRefused for refused settings.
void run(const std::filesystem::path& dir, std::ostream& out, const RunOptions& options = {});

}  // namespace o3avk::driver
