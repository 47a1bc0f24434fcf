#include "output/pending_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>

#include "files/errors.hpp"
#include "files/system_calls.hpp"
#include "output/signals.hpp"

namespace o3avk::output {

// Every failure here is an output's.
namespace {
[[noreturn]] void fail(const std::string& name, const char* what, int error) { files::fail_output(name, what, error); }
}  // namespace

std::filesystem::path temporary_name(const std::filesystem::path& final_path, unsigned random) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%08x.tmp", static_cast<long>(::getpid()), random);
  std::filesystem::path path = final_path;
  path += suffix;
  return path;
}

// Whether `name` is a temporary that a run makes for `output`, exactly as temporary_name makes
// it: "<output>.<digits>.<8 lowercase hex digits>.tmp". A user's file that merely looks like one
// ("<output>.2024.backup.tmp") is not.
bool is_temporary_name(std::string_view name, std::string_view output) {
  constexpr std::string_view tail = ".tmp";
  constexpr std::size_t hex_digits = 8;
  if (name.size() <= output.size() || name.substr(0, output.size()) != output) return false;
  std::string_view rest = name.substr(output.size());  // ".<digits>.<hex>.tmp"
  if (rest.size() < 3 + hex_digits + tail.size() || rest[0] != '.' || rest.substr(rest.size() - tail.size()) != tail)
    return false;
  rest = rest.substr(1, rest.size() - 1 - tail.size());  // "<digits>.<hex>"
  const std::size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 10 || rest.size() - dot - 1 != hex_digits) return false;
  for (char c : rest.substr(0, dot))
    if (c < '0' || c > '9') return false;
  for (char c : rest.substr(dot + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What a name that is not a regular file holds, for the message.
std::string kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "it is a character device, not a regular file";
  if (S_ISBLK(mode)) return "it is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

}  // namespace

// Removes the temporaries of `outputs` that no run holds any more. The run that makes a
// temporary holds a lock on it until the temporary is gone, so one that nobody holds a lock on
// was left by a run killed outright. A process id would not tell: runs in other PID namespaces
// (containers) share folders, and ids are reused. Only regular files are opened, so that the
// clean-up never opens a device.
void remove_stale_temporaries(int dir_fd, const std::vector<std::string>& outputs) {
  const int fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    bool ours = false;
    for (const std::string& output : outputs) ours = ours || is_temporary_name(name, output);
    struct stat named {};
    if (!ours || ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) continue;
    const int file = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) continue;
    // Where no lock can be taken at all, nothing tells a live temporary from a stale one: it stays.
    struct stat opened {};
    if (::fstat(file, &opened) == 0 && same_file(opened, named) && ::flock(file, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named))
      ::unlinkat(dir_fd, name, 0);
    ::close(file);
  }
  ::closedir(dir);
}

void check_replaceable(int dir_fd, const char* file, const std::string& name, Content content) {
  check_output_kind(dir_fd, file, name);
  check_output_name(dir_fd, file, name, content);
  struct stat st {};
  if (::fstatat(dir_fd, file, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    fail(name, "cannot be replaced", errno);
  }
  if (S_ISREG(st.st_mode)) {
    const int fd = ::openat(dir_fd, file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
      int flags = 0;
      const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
      ::close(fd);
      if (fixed) fail(name, "cannot be replaced", EPERM);
    }
  }
  struct stat folder {};
  if (::fstat(dir_fd, &folder) == 0 && (folder.st_mode & S_ISVTX) && ::geteuid() != 0 && st.st_uid != ::geteuid() &&
      folder.st_uid != ::geteuid())
    fail(name, "cannot be replaced", EPERM);
}

void check_output_kind(int dir_fd, const char* file, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, file, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    fail(name, "cannot be replaced", errno);
  }
  // A link is replaced itself, as mv replaces it; but one that leads to anything other than a
  // regular file names that file, and is refused as it would be.
  if (S_ISLNK(st.st_mode) && ::fstatat(dir_fd, file, &st, 0) != 0) return;  // a link to nothing
  if (S_ISDIR(st.st_mode)) fail(name, "cannot be replaced", EISDIR);
  if (!S_ISREG(st.st_mode)) throw OutputError(name + ": cannot be replaced: " + kind_of(st.st_mode));
}

PendingFile::PendingFile(const std::filesystem::path& final_path, std::string display_name)
    : final_path_(final_path), display_name_(std::move(display_name)) {
  // A unique name, created exclusively; mode 0666 lets the umask decide the permissions, as
  // for any newly created file. A signal between creating it and registering it would leave
  // it behind: the handled signals wait until it is registered.
  const SignalsBlocked blocked;
  std::random_device entropy;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_path_ = temporary_name(final_path_, entropy());
    const int fd = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) fail(display_name_, "cannot be created", errno);
      continue;
    }
    // The lock says that the temporary is live, to every other run's clean-up. Where one of them
    // holds it already (it met the name between the creation and the lock), it is about to
    // remove the file: another name is taken. Where no lock can be had at all, the clean-up
    // cannot have one either, and leaves the file alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
  }
  if (fd_ < 0) fail(display_name_, "cannot be created", EEXIST);
  // A second descriptor of the same open file holds the lock from the close that completes the
  // file until the temporary's name is gone.
  lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
  if (lock_fd_ < 0) {
    const int err = errno;
    ::close(fd_);
    ::unlink(temp_path_.c_str());
    fail(display_name_, "cannot be created", err);
  }
  register_pending(temp_path_.c_str());
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(temp_path_.c_str());
  unregister_pending(temp_path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// The new file takes the earlier one's permission bits, and its group where the user may give it
// that group (as owner, and a member of it), as an editor's save keeps them: a product made
// private (600) or write-protected (444) stays so. With no earlier file, the umask decides.
// Where the file system keeps no modes, the new file has the ones it gives.
void PendingFile::keep_earlier_mode() const {
  struct stat earlier {};
  struct stat made {};
  if (::stat(final_path_.c_str(), &earlier) != 0 || !S_ISREG(earlier.st_mode) || ::fstat(fd_, &made) != 0) return;
  // A change of group clears the set-id bits, so it comes first. Neither failure fails the run:
  // the file then has the mode and group a new file gets.
  if (earlier.st_gid != made.st_gid) {
    [[maybe_unused]] const int regrouped = ::fchown(fd_, static_cast<uid_t>(-1), earlier.st_gid);
  }
  constexpr mode_t permissions = S_IRWXU | S_IRWXG | S_IRWXO;
  if ((earlier.st_mode & permissions) != (made.st_mode & permissions)) ::fchmod(fd_, earlier.st_mode & permissions);
}

bool PendingFile::still_named() const {
  struct stat named {};
  struct stat held {};
  return ::lstat(temp_path_.c_str(), &named) == 0 && ::fstat(lock_fd_, &held) == 0 && same_file(named, held);
}

void PendingFile::write(const char* data, std::size_t size) {
  write_at(appended_, data, size);
  // A header, written before any record: to the disk at once, while the run evaluates.
  ::sync_file_range(fd_, static_cast<off_t>(appended_), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  appended_ += size;
}

void PendingFile::write_at(std::size_t offset, const char* data, std::size_t size) const {
  files::write_all_at(fd_, std::string_view(data, size), offset, display_name_);
  // The pages go to disk while the run goes on, so that the sync before the commit finds little
  // left to wait for: every 8 MiB written, all the file's dirty pages at once. Asked for after
  // each write (a chunk of records, 181 kB), the kernel's set-up of each write-out cost as much
  // processor time as the writes' copies.
  constexpr std::size_t flush_every = std::size_t{8} << 20;
  if (unflushed_.fetch_add(size, std::memory_order_relaxed) + size < flush_every) return;
  unflushed_.store(0, std::memory_order_relaxed);
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void PendingFile::close() {
  if (fd_ < 0) return;
  keep_earlier_mode();
  const int fd = fd_;
  fd_ = -1;
  // On disk before it takes its name: a power loss after the commit then finds the new file
  // whole under it.
  if (::fdatasync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail(display_name_, "cannot be written", err);
  }
  if (::close(fd) != 0) fail(display_name_, "cannot be written", errno);
}

}  // namespace o3avk::output
