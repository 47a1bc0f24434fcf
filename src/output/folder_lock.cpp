#include "output/folder_lock.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "files/errors.hpp"

namespace o3avk::output {

namespace {

// The descriptors holding a folder lock, each as its number plus one (0: a free slot), read by
// the at-fork handler without a lock.
std::array<std::atomic<int>, 64> held{};

// In a forked child, each descriptor that holds a lock is pointed at /dev/null instead: the
// child then holds no reference to the locked folder (the lock belongs to the open folder, which
// parent and child would otherwise share until both close it), and the number stays taken, so
// that nothing the child opens later is closed in its place.
void release_in_child() {
  for (std::atomic<int>& slot : held) {
    const int fd = slot.load(std::memory_order_relaxed) - 1;
    if (fd < 0) continue;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup3(null, fd, O_CLOEXEC);
      ::close(null);
    } else {
      ::close(fd);
    }
    slot.store(0, std::memory_order_relaxed);
  }
}

void remember(int fd) {
  static std::once_flag registered;
  std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, release_in_child); });
  for (std::atomic<int>& slot : held) {
    int empty = 0;
    if (slot.compare_exchange_strong(empty, fd + 1)) return;
  }
  // More folders locked at once than slots: a child forked meanwhile keeps this one's lock.
}

}  // namespace

void forget_folder_lock(int fd) {
  for (std::atomic<int>& slot : held) {
    int mine = fd + 1;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

void lock_folder(int fd, const std::string& shown, double wait_seconds) {
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  auto pause = std::chrono::milliseconds(5);
  bool said = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      remember(fd);
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;  // no locks here (ENOLCK): as before they were kept
    const double waited = std::chrono::duration<double>(clock::now() - start).count();
    if (wait_seconds >= 0 && waited >= wait_seconds) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", wait_seconds);
      throw OutputError(shown + ": another run holds the folder's lock (as `flock " + shown +
                        "` takes it): gave up after " + seconds + " s (--wait)");
    }
    if (!said && waited >= 1.0) {
      std::cerr << "o3avk: waiting for another run in " << shown << std::endl;
      said = true;
    }
    auto next = pause;
    if (wait_seconds >= 0) {
      const auto left = std::chrono::duration<double>(wait_seconds - waited);
      next = std::min(next, std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(next);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

LockedFolder::LockedFolder(int fd, const std::string& shown, double wait_seconds) : fd_(fd) {
  try {
    lock_folder(fd_, shown, wait_seconds);
  } catch (...) {
    forget_folder_lock(fd_);
    ::close(fd_);
    throw;
  }
}

LockedFolder::~LockedFolder() {
  forget_folder_lock(fd_);
  ::close(fd_);
}

}  // namespace o3avk::output
