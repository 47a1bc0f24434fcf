#include "driver/output_pair.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/parallel.hpp"
#include "driver/run_inputs.hpp"

#include "textio/errors.hpp"

namespace o3avk::driver {

namespace {

[[noreturn]] void fail(const std::string& name, const char* what, int err) {
  throw InputError(name + ": " + what + ": " + std::strerror(err));
}

// Temporary files being written, for the signal handler; a lock-free atomic pointer may be read
// there.
constexpr int max_pending = 4;
std::atomic<const char*> pending_paths[max_pending];

void register_pending(const char* path) {
  for (auto& slot : pending_paths) {
    const char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, path)) return;
  }
}

void unregister_pending(const char* path) {
  for (auto& slot : pending_paths) {
    const char* expected = path;
    if (slot.compare_exchange_strong(expected, nullptr)) return;
  }
}

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void remove_pending_and_reraise(int signal_number) {
  for (auto& slot : pending_paths)
    if (const char* path = slot.load()) ::unlink(path);
  // The signal is blocked while its handler runs: with the default action back, it ends the
  // process as soon as the handler returns.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

// The handled signals held back for the life of the object (in the calling thread, the only one
// the run has when it commits).
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : handled_signals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

void (*commit_window_hook)() = nullptr;

// A temporary's name: the final name, the process id, a random part, ".tmp".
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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporaries of `outputs` that no run holds any more. The run that makes a
// temporary holds a lock on it until the temporary is gone, so one that nobody holds a lock on
// was left by a run killed outright. A process id would not tell: runs in other PID namespaces
// (containers) share folders, and ids are reused. Only regular files are opened, so that the
// clean-up never opens a device.
void remove_stale_temporaries(int dir_fd, const std::vector<std::string>& outputs) {
  const int fd = ::dup(dir_fd);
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

// What a name that is not a regular file holds, for the message.
std::string kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "it is a character device, not a regular file";
  if (S_ISBLK(mode)) return "it is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

// Fails where `name` in the folder cannot be replaced by a rename: not a regular file, a file
// marked immutable or append-only, or a file of another user in a folder with the sticky bit.
void check_replaceable(int dir_fd, const char* file, const std::string& name) {
  check_output_kind(dir_fd, file, name);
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

// How a temporary took its final name, so that it can be undone.
enum class Placement { exchanged, renamed };

// Gives the temporary its final name. Where a file holds the final name already, the two names
// are exchanged (the earlier file then lives on under the temporary name, to be removed after
// the commit); where the file system cannot exchange names, the earlier file gets a second
// name first, so that the rename frees none of its data.
Placement put_in_place(const std::filesystem::path& temp, const std::filesystem::path& final_path,
                       const std::string& display_name) {
  struct stat st {};
  if (::lstat(final_path.c_str(), &st) != 0) {
    if (errno != ENOENT) fail(display_name, "cannot be replaced", errno);
    if (::rename(temp.c_str(), final_path.c_str()) != 0) fail(display_name, "cannot be replaced", errno);
    return Placement::renamed;
  }
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final_path.c_str(), RENAME_EXCHANGE) == 0)
    return Placement::exchanged;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(display_name, "cannot be replaced", errno);
  std::filesystem::path aside = temp;
  aside += ".old.tmp";
  const bool kept = ::link(final_path.c_str(), aside.c_str()) == 0;
  if (::rename(temp.c_str(), final_path.c_str()) != 0) {
    const int err = errno;
    if (kept) ::unlink(aside.c_str());
    fail(display_name, "cannot be replaced", err);
  }
  if (!kept) return Placement::renamed;  // the earlier file is gone: only the name can go back
  ::rename(aside.c_str(), temp.c_str());
  return Placement::exchanged;
}

// Gives the final name back to what held it before put_in_place.
void undo_placement(Placement placement, const std::filesystem::path& temp, const std::filesystem::path& final_path) {
  if (placement == Placement::renamed) {
    ::rename(final_path.c_str(), temp.c_str());
  } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final_path.c_str(), RENAME_EXCHANGE) != 0) {
    ::rename(temp.c_str(), final_path.c_str());
  }
}

// Whether every page of the open file `fd` that memory holds is clean (on disk), where the
// system can tell (Linux 6.5 on; the call's number is the same on every architecture but alpha,
// and older systems answer ENOSYS).
#if !defined(SYS_cachestat) && !defined(__alpha__)
#define SYS_cachestat 451
#endif
bool cached_pages_clean(int fd) {
#ifdef SYS_cachestat
  struct Range {
    std::uint64_t offset, length;
  } range{0, 0};
  struct Stat {
    std::uint64_t cache, dirty, writeback, evicted, recently_evicted;
  } cache{};
  return ::syscall(SYS_cachestat, fd, &range, &cache, 0) == 0 && cache.dirty == 0 && cache.writeback == 0;
#else
  (void)fd;
  return false;
#endif
}

// An earlier output's pages held in memory are freed when the file is removed after the
// commit, some 70 ms for every 354 MB, after the last record. Where they are all clean, they
// are dropped from memory beforehand, while the run evaluates; the file stays as it is on disk,
// to be read from there if the run fails. Dirty pages are left alone: dropping them would first
// write them out.
void drop_clean_pages(const std::vector<std::filesystem::path>& paths) {
  for (const std::filesystem::path& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && cached_pages_clean(fd))
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

}  // namespace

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
  if (!S_ISREG(st.st_mode)) throw InputError(name + ": cannot be replaced: " + kind_of(st.st_mode));
}

void install_signal_handlers() {
  for (int signal_number : handled_signals) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int s : handled_signals) sigaddset(&action.sa_mask, s);
    ::sigaction(signal_number, &action, nullptr);
  }
}

void set_commit_window_hook(void (*hook)()) { commit_window_hook = hook; }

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

bool PendingFile::still_named() const {
  struct stat named {};
  struct stat held {};
  return ::lstat(temp_path_.c_str(), &named) == 0 && ::fstat(lock_fd_, &held) == 0 && same_file(named, held);
}

void PendingFile::write(const char* data, std::size_t size) {
  write_at(appended_, data, size);
  appended_ += size;
}

void PendingFile::write_at(std::size_t offset, const char* data, std::size_t size) const {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(display_name_, "cannot be written", errno);
    }
    data += written;
    offset += static_cast<std::size_t>(written);
    size -= static_cast<std::size_t>(written);
  }
}

void PendingFile::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(display_name_, "cannot be written", errno);
}

OutputPair::Folder::Folder(const std::filesystem::path& dir, const std::filesystem::path& product) {
  fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(shown_name(dir, avk_output_name), "cannot be created", errno);
  // Runs in the same folder take their turns; the lock is the folder's own, so it leaves no
  // file behind.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  remove_stale_temporaries(fd, {avk_output_name, prof_output_name});
  check_replaceable(fd, avk_output_name, shown_name(dir, avk_output_name));
  check_replaceable(fd, prof_output_name, shown_name(dir, prof_output_name));
  if (product.empty()) return;
  // The product may stand in another folder.
  const std::filesystem::path path = dir / product;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int product_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (product_fd < 0) fail(shown_name(dir, product.string()), "cannot be created", errno);
  try {
    remove_stale_temporaries(product_fd, {path.filename().string()});
    check_replaceable(product_fd, path.filename().c_str(), shown_name(dir, product.string()));
  } catch (...) {
    ::close(product_fd);
    throw;
  }
  ::close(product_fd);
}

OutputPair::Folder::~Folder() {
  if (fd >= 0) ::close(fd);
}

OutputPair::OutputPair(const std::filesystem::path& dir, const std::filesystem::path& product, ProductOutput mode)
    : folder_(dir, product),
      avk_(dir / avk_output_name, shown_name(dir, avk_output_name)),
      prof_(dir / prof_output_name, shown_name(dir, prof_output_name)) {
  std::vector<std::filesystem::path> earlier = {avk_.final_path_, prof_.final_path_};
  if (!product.empty()) {
    earlier.push_back(dir / product);
    if (mode == ProductOutput::written) product_.emplace(dir / product, shown_name(dir, product.string()));
    else removed_product_ = {dir / product, shown_name(dir, product.string())};
  }
  try {
    dropping_ = std::thread(drop_clean_pages, std::move(earlier));
  } catch (const std::system_error&) {
    // Without a thread to spare, the pages are freed with the files.
  }
}

OutputPair::~OutputPair() { finish_dropping(); }

void OutputPair::finish_dropping() {
  if (dropping_.joinable()) dropping_.join();
}

void OutputPair::commit() {
  finish_dropping();
  std::vector<PendingFile*> files = {&avk_, &prof_};
  if (product_) files.push_back(&*product_);
  for (PendingFile* file : files) file->close();
  // In a folder that others may write to, a temporary's name may have been given to another
  // file meanwhile; that file never takes an output's name.
  for (PendingFile* file : files)
    if (!file->still_named())
      throw InputError(file->display_name_ + ": cannot be replaced: its temporary " + file->temp_path_.filename().string() +
                       " was replaced by another file");
  {
    const SignalsBlocked blocked;
    std::vector<Placement> placed;
    try {
      for (PendingFile* file : files) {
        placed.push_back(put_in_place(file->temp_path_, file->final_path_, file->display_name_));
        if (placed.size() == 1 && commit_window_hook != nullptr) commit_window_hook();
      }
      // A product that this run does not write goes with the earlier text files: its name is
      // given up in the same window, to a temporary's, so that a failure can give it back.
      if (!removed_product_.path.empty()) {
        const std::filesystem::path aside = temporary_name(removed_product_.path, std::random_device{}());
        if (::rename(removed_product_.path.c_str(), aside.c_str()) == 0) removed_aside_ = aside;
        else if (errno != ENOENT) fail(removed_product_.name, "cannot be removed", errno);
      }
    } catch (...) {
      for (std::size_t i = placed.size(); i-- > 0;) undo_placement(placed[i], files[i]->temp_path_, files[i]->final_path_);
      throw;
    }
  }
  // The temporary names now hold the earlier outputs, if any. Removing a file frees its pages
  // within the unlink, some 70 ms for every 354 MB held in memory, so they are removed side by
  // side; the destructors find nothing left to remove.
  std::vector<std::function<void()>> removals;
  for (PendingFile* file : files) removals.emplace_back([file] { ::unlink(file->temp_path_.c_str()); });
  if (!removed_aside_.empty()) removals.emplace_back([this] { ::unlink(removed_aside_.c_str()); });
  run_all(removals);
}

}  // namespace o3avk::driver
