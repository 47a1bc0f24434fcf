#include "cli/program.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "arguments/options.hpp"
#include "cli/command_line.hpp"
#include "input/run_settings.hpp"
#include "output/commit_journal.hpp"
#include "output/signals.hpp"
#include "output/standard_output.hpp"
#include "run/run.hpp"
#include "version/version.hpp"

namespace o3avk::cli {

namespace {

// Started with standard input, output or error closed (from a daemon, a cron wrapper), the run's
// first files would take their numbers, and the echo or a message would be written into an
// output. As the standard tools do, /dev/null takes each closed one.
void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open takes the lowest free number, which is this one; anything else is not ours to keep.
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

// Its messages on standard error ("o3avk: ..."), every name and token shown escaped, and its exit
// statuses.
const arguments::Program program("o3avk");

}  // namespace

int run_program(int argc, char** argv) {
  open_closed_standard_descriptors();
  return program.exit_status_of([&] {
    try {
      const CommandLine line = parse_command_line(argc, argv);
      if (line.action == CommandLine::Action::help) {
        output::write_standard_output(help_text());
        return 0;
      }
      if (line.action == CommandLine::Action::version) {
        output::write_standard_output(version::version_text());
        return 0;
      }
      // One heap for all threads: they allocate little, and every further heap would reserve
      // 64 MB of address space, which under an address-space limit (ulimit -v) leaves none for
      // the tables.
      mallopt(M_ARENA_MAX, 1);
      // The run's large buffers (each file's text, its tables) are taken from that heap and given
      // back to it, not mapped and unmapped one by one: a page the run has touched once is used
      // again without a fault, and no unmap makes every processor of the process flush its
      // address cache while the others read and parse.
      mallopt(M_MMAP_THRESHOLD, 32 << 20);
      mallopt(M_TRIM_THRESHOLD, 64 << 20);
      mallopt(M_TOP_PAD, 16 << 20);
      // A file size limit then makes the write fail with its reason instead of killing the
      // process.
      std::signal(SIGXFSZ, SIG_IGN);
      output::install_signal_handlers();
      if (line.action == CommandLine::Action::recover) {
        output::recover_folder(line.options.directory, line.options.netcdf, line.options.wait_seconds);
        return 0;
      }
      run::run(line.options);
      return 0;
    } catch (const input::SettingsRefused& refusal) {
      program.report(refusal.detail());
      output::write_standard_output(std::string(" ") + refusal.what() + "\n");
      return 2;
    }
  });
}

}  // namespace o3avk::cli
