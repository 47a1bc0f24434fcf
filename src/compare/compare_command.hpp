#pragma once
// o3avk-compare as a program: its command line, its help, and the exit status of a comparison.

#include <string>
#include <vector>

#include "arguments/options.hpp"
#include "compare/compare_run.hpp"

namespace o3avk::compare {

// What the command line asks for: a comparison (its options), a merge of parts, the help or the
// version.
struct CompareCommand {
  enum class Action { run, help, version };
  Action action = Action::run;
  bool merge = false;
  CompareOptions options;
  std::vector<std::string> operands;                // the station and the correlative files, or the parts
  std::string comparing;                            // the first option a comparison takes and a merge does not
  bool distance_given = false, pick_given = false;  // what a location may refuse
};

// The options, each a row that sets its part of `command`; doc/o3avk-compare-options.txt is their
// help.
std::vector<arguments::Option> compare_option_table(CompareCommand& command);

// Exit status: 0 success (the summary on standard output); 1 an input or output failure, or no
// pair at all (one line on standard error); 2 a command line the program does not take.
int run_compare_program(int argc, char** argv);

std::string compare_help_text();

}  // namespace o3avk::compare
