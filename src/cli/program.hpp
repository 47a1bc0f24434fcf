#pragma once
// The tool as a program: its arguments, its signals, and the exit status of a run.

namespace o3avk::cli {

// Exit status: 0 success, 1 an input or output failure (one line on standard error), 2 settings
// refused (one line on standard output).
int run_program(int argc, char** argv);

}  // namespace o3avk::cli
