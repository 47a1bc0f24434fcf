// The tool with its commit window widened, for the fault tests: inside the window, between the
// two final names, it says so on standard error and waits there a while.

#include <unistd.h>

#include "cli/program.hpp"
#include "commit_window.hpp"

int main(int argc, char** argv) {
  o3avk::output::set_commit_window_hook([] {
    const char message[] = "in the commit window\n";
    if (::write(2, message, sizeof message - 1) < 0) return;
    ::usleep(300000);
  });
  return o3avk::cli::run_program(argc, argv);
}
