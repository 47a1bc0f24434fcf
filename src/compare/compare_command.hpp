#pragma once
// o3avk-compare as a program: its command line, its help, and the exit status of a comparison.

#include <string>

namespace o3avk::compare {

// Exit status: 0 success (the summary on standard output); 1 an input or output failure, or no
// pair at all (one line on standard error); 2 a command line the program does not take.
int run_compare_program(int argc, char** argv);

std::string compare_help_text();

}  // namespace o3avk::compare
