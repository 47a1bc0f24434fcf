#include "output/output_set.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <random>
#include <system_error>
#include <vector>

#include "files/errors.hpp"
#include "files/system_calls.hpp"
#include "output/folder_lock.hpp"
#include "output/signals.hpp"
#include "parallel/parallel.hpp"

namespace o3avk::output {

// Every failure here is an output's.
namespace {
[[noreturn]] void fail(const std::string& name, const char* what, int error) { files::fail_output(name, what, error); }
}  // namespace

namespace {

void (*commit_window_hook)() = nullptr;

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

void set_commit_window_hook(void (*hook)()) { commit_window_hook = hook; }

OutputSet::Folder::Folder(const std::filesystem::path& dir, const std::filesystem::path& product, double wait_seconds) {
  fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(files::shown_name(dir, avk_output_name), "cannot be created", errno);
  // A failed check gives the folder back: in a process that goes on (the Python module's), an
  // open folder would keep its lock, and every later run there would wait for it.
  try {
    // Runs in the same folder take their turns.
    lock_folder(fd, files::shown_token(dir.string()), wait_seconds);
    check(dir, product);
  } catch (...) {
    forget_folder_lock(fd);
    ::close(fd);
    fd = -1;
    throw;
  }
}

void OutputSet::Folder::check(const std::filesystem::path& dir, const std::filesystem::path& product) const {
  remove_stale_temporaries(fd, {avk_output_name, prof_output_name});
  check_replaceable(fd, avk_output_name, files::shown_name(dir, avk_output_name));
  check_replaceable(fd, prof_output_name, files::shown_name(dir, prof_output_name));
  if (product.empty()) return;
  // The product may stand in another folder.
  const std::filesystem::path path = dir / product;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int product_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (product_fd < 0) fail(files::shown_name(dir, product.string()), "cannot be created", errno);
  try {
    remove_stale_temporaries(product_fd, {path.filename().string()});
    check_replaceable(product_fd, path.filename().c_str(), files::shown_name(dir, product.string()), Content::netcdf);
  } catch (...) {
    ::close(product_fd);
    throw;
  }
  ::close(product_fd);
}

OutputSet::Folder::~Folder() {
  if (fd < 0) return;
  forget_folder_lock(fd);
  ::close(fd);
}

OutputSet::OutputSet(const std::filesystem::path& dir, const std::filesystem::path& product, ProductOutput mode,
                     double wait_seconds)
    : folder_(dir, product, wait_seconds),
      avk_(dir / avk_output_name, files::shown_name(dir, avk_output_name)),
      prof_(dir / prof_output_name, files::shown_name(dir, prof_output_name)) {
  std::vector<std::filesystem::path> earlier = {avk_.final_path_, prof_.final_path_};
  if (!product.empty()) {
    earlier.push_back(dir / product);
    if (mode == ProductOutput::written) product_.emplace(dir / product, files::shown_name(dir, product.string()));
    else removed_product_ = {dir / product, files::shown_name(dir, product.string())};
  }
  try {
    const parallel::QuietThreads quiet;
    dropping_ = std::thread(drop_clean_pages, std::move(earlier));
  } catch (const std::system_error&) {
    // Without a thread to spare, the pages are freed with the files.
  }
}

OutputSet::~OutputSet() { finish_dropping(); }

void OutputSet::finish_dropping() {
  if (dropping_.joinable()) dropping_.join();
}

void OutputSet::commit_files(const std::vector<PendingFile*>& files, const std::function<void()>& in_window) {
  for (PendingFile* file : files) file->close();
  // In a folder that others may write to, a temporary's name may have been given to another
  // file meanwhile; that file never takes an output's name.
  for (PendingFile* file : files)
    if (!file->still_named())
      throw OutputError(file->display_name_ + ": cannot be replaced: its temporary " + file->temp_path_.filename().string() +
                       " was replaced by another file");
  {
    const SignalsBlocked blocked;
    std::vector<Placement> placed;
    try {
      for (PendingFile* file : files) {
        placed.push_back(put_in_place(file->temp_path_, file->final_path_, file->display_name_));
        if (placed.size() == 1 && commit_window_hook != nullptr) commit_window_hook();
      }
      if (in_window) in_window();
    } catch (...) {
      for (std::size_t i = placed.size(); i-- > 0;) undo_placement(placed[i], files[i]->temp_path_, files[i]->final_path_);
      throw;
    }
  }
}

void OutputSet::commit() {
  finish_dropping();
  std::vector<PendingFile*> files = {&avk_, &prof_};
  if (product_) files.push_back(&*product_);
  // A product that this run does not write goes with the earlier text files: its name is given
  // up in the same window, to a temporary's, so that a failure can give it back.
  commit_files(files, [this] {
    if (removed_product_.path.empty()) return;
    const std::filesystem::path aside = temporary_name(removed_product_.path, std::random_device{}());
    if (::rename(removed_product_.path.c_str(), aside.c_str()) == 0) removed_aside_ = aside;
    else if (errno != ENOENT) fail(removed_product_.name, "cannot be removed", errno);
  });
  // The temporary names now hold the earlier outputs, if any. Removing a file frees its pages
  // within the unlink, some 70 ms for every 354 MB held in memory, so they are removed side by
  // side; the destructors find nothing left to remove.
  std::vector<std::function<void()>> removals;
  for (PendingFile* file : files) removals.emplace_back([file] { ::unlink(file->temp_path_.c_str()); });
  if (!removed_aside_.empty()) removals.emplace_back([this] { ::unlink(removed_aside_.c_str()); });
  parallel::run_all(removals);
}

OutputFiles::OutputFiles(const std::vector<std::pair<std::filesystem::path, std::string>>& outputs) {
  for (const auto& [path, name] : outputs) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(name, "cannot be created", errno);
    try {
      remove_stale_temporaries(fd, {path.filename().string()});
      check_replaceable(fd, path.filename().c_str(), name);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  for (const auto& [path, name] : outputs) files_.push_back(std::make_unique<PendingFile>(path, name));
}

void OutputFiles::commit() {
  std::vector<PendingFile*> files;
  for (const auto& file : files_) files.push_back(file.get());
  OutputSet::commit_files(files);
  for (PendingFile* file : files) ::unlink(file->path().c_str());
}

}  // namespace o3avk::output
