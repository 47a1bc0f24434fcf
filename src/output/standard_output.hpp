#pragma once
// Standard output, where the tool writes its range messages and the progress echo.

#include <string_view>

namespace o3avk::output {

// Writes all of `text` to standard output. A write that fails (a full device, a closed pipe
// whose signal is ignored) is an IoError with the system's reason: the run then fails like
// any other.
void write_standard_output(std::string_view text);

}  // namespace o3avk::output
