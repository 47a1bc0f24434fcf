#include "parallel/parallel.hpp"

#include <pthread.h>
#include <sched.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace o3avk::parallel {

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

unsigned thread_count(unsigned requested) {
  const unsigned usable = usable_processors();
  return requested == 0 ? usable : std::min(requested, usable);
}

QuietThreads::QuietThreads() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

QuietThreads::~QuietThreads() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

std::vector<std::thread> start_threads(std::size_t count, const std::function<void()>& work) {
  // The caller's own thread is one of the processors' share.
  count = std::min<std::size_t>(count, usable_processors() - 1);
  std::vector<std::thread> threads;
  threads.reserve(count);
  const QuietThreads quiet;
  for (std::size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads started so far, and the caller, do the work
    }
  }
  return threads;
}

void run_all(const std::vector<std::function<void()>>& jobs, unsigned max_threads) {
  std::vector<std::exception_ptr> failures(jobs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      try {
        jobs[i]();
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  const std::size_t threads_wanted = max_threads == 0 ? jobs.size() : std::min<std::size_t>(max_threads, jobs.size());
  std::vector<std::thread> threads = start_threads(threads_wanted > 0 ? threads_wanted - 1 : 0, work);
  work();
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace o3avk::parallel
