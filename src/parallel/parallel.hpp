#pragma once
// Small helpers for the run's parallel work.

#include <csignal>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace o3avk::parallel {

// The processors this process may run on (its CPU affinity), at least 1.
unsigned usable_processors();

// The threads a run takes when asked for `requested` (0: one for every usable processor): never
// more than the usable processors, where one more thread would only wait for a processor and
// hold its stack and buffers meanwhile.
unsigned thread_count(unsigned requested);

// While it lives, threads the calling thread starts take none of the signals that end a run
// (SIGINT, SIGTERM, SIGHUP): they go to a thread of the caller's, the only one that blocks them
// while the outputs take their names, so that none comes in that window through another thread.
// (SIGPIPE, which goes to the thread that wrote, is left as it is.)
class QuietThreads {
 public:
  QuietThreads();
  ~QuietThreads();
  QuietThreads(const QuietThreads&) = delete;
  QuietThreads& operator=(const QuietThreads&) = delete;

 private:
  sigset_t previous_;
};

// Up to `count` threads running `work` (started quiet, as QuietThreads says), as many as the system lets start (maybe
// none), and with the caller's own no more than the usable processors: the caller joins them, and does its share of the
// work itself.
std::vector<std::thread> start_threads(std::size_t count, const std::function<void()>& work);

// Runs every job on up to `max_threads` threads (0: one for each job), the calling thread one of
// them, each taking the next job not yet taken; where a thread cannot be started, the others do
// its share. Rethrows the failure of the earliest job in the list that failed, so that a run
// reports the same failure as one that did the jobs one after the other.
void run_all(const std::vector<std::function<void()>>& jobs, unsigned max_threads = 0);

}  // namespace o3avk::parallel
