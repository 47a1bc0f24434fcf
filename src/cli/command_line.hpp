#pragma once
// The command line: o3avk [OPTION]...

#include <string>
#include <vector>

#include "arguments/options.hpp"
#include "files/errors.hpp"
#include "run/run.hpp"

namespace o3avk::cli {

struct CommandLine {
  enum class Action { run, help, version, recover };
  Action action = Action::run;
  run::RunOptions options;
  std::string scattering_given;  // --scattering-altitude's value as given, checked against the altitude
};

// The options, each a row that sets its part of `line`; doc/options.txt is their help.
std::vector<arguments::Option> option_table(CommandLine& line);

// Reads the arguments after the program's name. Throws UsageError for an unknown option, an
// option without its value, a bad value, or an argument that is not an option.
CommandLine parse_command_line(int argc, const char* const* argv);

// The text of --help.
std::string help_text();

}  // namespace o3avk::cli
