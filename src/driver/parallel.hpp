#pragma once
// Small helpers for the run's parallel work.

#include <exception>
#include <functional>
#include <vector>

namespace o3avk::driver {

// The processors this process may run on (its CPU affinity), at least 1.
unsigned usable_processors();

// Runs every job, each on its own thread where one can be started (otherwise on the calling
// thread), and waits for all. Rethrows the failure of the earliest job in the list that failed,
// so that a run reports the same failure as one that did the jobs one after the other.
void run_all(const std::vector<std::function<void()>>& jobs);

}  // namespace o3avk::driver
