#pragma once
// o3avk-geoms as a program: its command line, its help, and the exit status of a delivery.

#include <string>
#include <vector>

#include "arguments/options.hpp"
#include "geoms/geoms_run.hpp"

namespace o3avk::geoms {

// What the command line asks for: a delivery (its options), the help or the version.
struct GeomsCommand {
  enum class Action { run, help, version };
  Action action = Action::run;
  GeomsOptions options;
};

// The options, each a row that sets its part of `command`; doc/o3avk-geoms-options.txt is their
// help.
std::vector<arguments::Option> geoms_option_table(GeomsCommand& command);

// Exit status: 0 success (the file's name on standard output); 1 an input or output failure
// (one line on standard error); 2 refused metadata, or a command line the program does not take.
int run_geoms_program(int argc, char** argv);

std::string geoms_help_text();

}  // namespace o3avk::geoms
