#pragma once
// o3avk-geoms as a program: its command line, its help, and the exit status of a delivery.

#include <string>

namespace o3avk::geoms {

// Exit status: 0 success (the file's name on standard output); 1 an input or output failure
// (one line on standard error); 2 refused metadata, or a command line the program does not take.
int run_geoms_program(int argc, char** argv);

std::string geoms_help_text();

}  // namespace o3avk::geoms
