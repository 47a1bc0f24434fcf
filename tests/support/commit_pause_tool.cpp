// The tool with its commit opened up, for the fault tests. By default its commit window is
// widened: between the two final names it says so on standard error and waits there a while.
// With O3AVK_COMMIT_KILL_AT=STEP it says each step of the commit as it comes ("step: STEP", the
// steps of commit_window.hpp) and ends by SIGKILL at that one; with O3AVK_COMMIT_CALLS=link it
// gives the outputs their names as a file system that cannot exchange names does, and with
// =rename as one that cannot link files either. Built with O3AVK_PAUSE_COMPARE, it is
// o3avk-compare the same way.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "commit_window.hpp"
#if O3AVK_PAUSE_COMPARE
#include "compare/compare_command.hpp"
#else
#include "cli/program.hpp"
#endif

namespace {

const char* kill_at = nullptr;

void say(const std::string& text) {
  if (::write(2, text.data(), text.size()) < 0) return;
}

}  // namespace

int main(int argc, char** argv) {
  kill_at = std::getenv("O3AVK_COMMIT_KILL_AT");
  if (kill_at == nullptr) {
    o3avk::output::set_commit_window_hook([] {
      say("in the commit window\n");
      ::usleep(300000);
    });
  } else {
    o3avk::output::set_commit_step_hook([](const std::string& step) {
      say("step: " + step + "\n");
      if (step != kill_at) return;
      say("killed at " + step + "\n");
      ::kill(::getpid(), SIGKILL);
    });
  }
  if (const char* calls = std::getenv("O3AVK_COMMIT_CALLS")) {
    const std::string allowed = calls;
    o3avk::output::set_commit_calls(false, allowed == "link");
  }
#if O3AVK_PAUSE_COMPARE
  return o3avk::compare::run_compare_program(argc, argv);
#else
  return o3avk::cli::run_program(argc, argv);
#endif
}
