/*
 * Counts the processors open to the process and runs independent jobs side by side, holding back
 * their failures until all have ended.
 */
#include "driver/parallel.hpp"

#include <sched.h>

#include <system_error>
#include <thread>

namespace o3avk::driver {

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails where the machine has more processors than cpu_set_t can hold; the hardware
  // count then serves, and 1 where that is unknown (0).
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

void run_all(const std::vector<std::function<void()>>& jobs) {
  // One slot per job, sized before any thread starts, so threads store failures without a lock. An
  // exception leaving a thread would end the process.
  std::vector<std::exception_ptr> failures(jobs.size());
  auto run_job = [&](std::size_t i) {
    try {
      jobs[i]();
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(jobs.size());
  std::vector<std::size_t> here;  // jobs for which no thread could be started
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    try {
      threads.emplace_back(run_job, i);
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  for (std::size_t i : here) run_job(i);
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace o3avk::driver
