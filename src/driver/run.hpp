#pragma once
// The run: read every input, evaluate every measurement into the pending output pair, commit.

#include <filesystem>

#include "driver/run_inputs.hpp"

namespace o3avk::driver {

// One run in the options' folder: every input is read from it and both outputs are written to
// it. The progress echo goes to standard output, warnings to standard error. Throws InputError
// for an input or output failure and SettingsRefused for refused settings; either way the
// outputs of an earlier run stay as they were.
void run(const RunOptions& options);

}  // namespace o3avk::driver
