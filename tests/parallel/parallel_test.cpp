// The threads started for work: never more than the processors the process may use.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "parallel/parallel.hpp"

namespace o3avk {
namespace {

// However many threads are asked for, no more start than the processors the process may use,
// the caller's own among them: each further one would only hold its stack and buffers.
TEST(FaultInjection, ThreadsNeverOutnumberTheProcessors) {
  std::atomic<unsigned> ran{0};
  std::vector<std::thread> threads = parallel::start_threads(1000000, [&ran] { ++ran; });
  const std::size_t started = threads.size();
  for (auto& thread : threads) thread.join();
  EXPECT_LE(started + 1, parallel::usable_processors());
  EXPECT_EQ(ran, started);
}

}  // namespace
}  // namespace o3avk
