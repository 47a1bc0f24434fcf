// The measurement loop and the jobs handed to threads, where no further thread can be started.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "input/measurement_list.hpp"
#include "output/pending_file.hpp"
#include "output/record_layout.hpp"
#include "parallel/parallel.hpp"
#include "run/measurement_loop.hpp"
#include "support.hpp"

namespace o3avk {
namespace {

using testing::read_file;
using testing::TempDir;

// The sanitizers reserve far more address space than any limit these tests set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Work handed to threads that cannot be started is done by the ones there are: here by the
// calling thread alone, in a child process whose address space has no room for another stack.
TEST(FaultInjection, ThreadsThatCannotBeStarted) {
  if (sanitized) GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<int> done(8, 0);
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 8; ++i) jobs.emplace_back([&done, i] { done[static_cast<std::size_t>(i)] = i + 1; });
    TempDir dir;
    output::PendingFile avk(dir / "a", "a");
    output::PendingFile prof(dir / "p", "p");
    std::string list_text;
    for (int i = 0; i < 2000; ++i) list_text += "2020 100.5 300\n";
    const input::MeasurementList measurements = input::MeasurementList::scan_text(list_text, "m.dat");
    std::atomic<std::size_t> evaluated = 0;
    std::string echoed;
    // No room for an 8 MB stack beyond what the process uses now.
    std::string statm = read_file("/proc/self/statm");
    const rlim_t used = std::stoull(statm) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{used + (4u << 20), used + (4u << 20)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
    try {
      parallel::run_all(jobs);
      run::measurement_loop(
          measurements, [&](double, double, evaluate::Record& r) { ++evaluated, r = evaluate::Record{}; },
          [&](std::string_view text) { echoed += text; }, 8, avk, prof);
    } catch (...) {
      ::_exit(11);
    }
    for (int i = 0; i < 8; ++i)
      if (done[static_cast<std::size_t>(i)] != i + 1) ::_exit(12);
    if (evaluated != measurements.size() || echoed.size() != 2000 * output::progress_lines(2020, 100.5).size())
      ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace o3avk
