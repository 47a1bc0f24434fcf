#pragma once
// The command line: o3avk [OPTION]...

#include <stdexcept>
#include <string>

#include "driver/run_inputs.hpp"

namespace o3avk::driver {

struct CommandLine {
  enum class Action { run, help, version };
  Action action = Action::run;
  RunOptions options;
};

// A command line the tool does not take. The message is the line for standard error, without the
// tool's name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Throws UsageError for an unknown option, an
// option without its value, a bad value, or an argument that is not an option.
CommandLine parse_command_line(int argc, const char* const* argv);

// The text of --help and of --version.
std::string help_text();
std::string version_text();

}  // namespace o3avk::driver
