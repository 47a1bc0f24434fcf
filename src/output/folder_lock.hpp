#pragma once
// The lock that lets runs in the same folder take their turns: the folder's own flock, the one
// `flock FOLDER` takes, so that a script can hold it too, and no lock file is left behind.

#include <string>

namespace o3avk::output {

// Takes the flock of the open folder `fd` (shown as `shown`). Where another process holds it,
// says once on standard error, after a second, "waiting for another run in FOLDER", and waits;
// after `wait_seconds` (negative: without end) an IoError says who holds it. A file system
// that keeps no locks leaves the folder unlocked, as before locks were kept. A child forked
// while the lock is held does not hold it: the lock stays with the process that took it.
void lock_folder(int fd, const std::string& shown, double wait_seconds);

// The fd no longer holds the lock (it is about to be closed).
void forget_folder_lock(int fd);

// An open folder and its lock, held for as long as the object lives: the lock given back and the
// descriptor closed when it goes, whether the work under the lock ends or throws.
class LockedFolder {
 public:
  // Takes over the open folder `fd` and takes its lock (lock_folder); where the lock is not
  // taken, `fd` is closed before the failure goes on.
  LockedFolder(int fd, const std::string& shown, double wait_seconds);
  ~LockedFolder();
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace o3avk::output
