#include "output/output_set.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <functional>
#include <random>
#include <system_error>
#include <vector>

#include "files/errors.hpp"
#include "files/system_calls.hpp"
#include "output/commit_journal.hpp"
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
void (*commit_step_hook)(const std::string&) = nullptr;
bool exchange_allowed = true;  // narrowed by the tests only
bool link_allowed = true;

void step(const std::string& what) {
  if (commit_step_hook != nullptr) commit_step_hook(what);
}

// How a temporary took its final name, so that it can be undone.
enum class Placement { renamed, exchanged, aside };

// Gives the temporary its final name. Where a file holds the final name already, the two names
// are exchanged (the earlier file then lives on under the temporary name, to be removed after
// the commit). Where the file system cannot exchange names, the earlier file gets the aside name
// as a second name first, so that the rename frees none of its data; where it cannot link files
// either, the earlier file is moved to the aside name, and the final name stands free until the
// rename: no earlier file is ever removed before every new one has its name.
Placement put_in_place(const std::filesystem::path& temp, const std::filesystem::path& final_path,
                       const std::filesystem::path& aside, const std::string& display_name,
                       std::filesystem::path& earlier_at) {
  struct stat st {};
  if (::lstat(final_path.c_str(), &st) != 0) {
    if (errno != ENOENT) fail(display_name, "cannot be replaced", errno);
    if (::rename(temp.c_str(), final_path.c_str()) != 0) fail(display_name, "cannot be replaced", errno);
    return Placement::renamed;
  }
  if (exchange_allowed) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final_path.c_str(), RENAME_EXCHANGE) == 0) {
      earlier_at = temp;
      return Placement::exchanged;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(display_name, "cannot be replaced", errno);
  }
  if (link_allowed && ::link(final_path.c_str(), aside.c_str()) == 0) {
    step(display_name + ": earlier file linked aside");
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
      const int err = errno;
      ::unlink(aside.c_str());
      fail(display_name, "cannot be replaced", err);
    }
  } else {
    if (::rename(final_path.c_str(), aside.c_str()) != 0) fail(display_name, "cannot be replaced", errno);
    step(display_name + ": earlier file moved aside");
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
      const int err = errno;
      ::rename(aside.c_str(), final_path.c_str());
      fail(display_name, "cannot be replaced", err);
    }
  }
  earlier_at = aside;
  return Placement::aside;
}

// Gives the final name back to what held it before put_in_place.
void undo_placement(Placement placement, const std::filesystem::path& temp, const std::filesystem::path& final_path,
                    std::filesystem::path& earlier_at) {
  if (placement == Placement::renamed) {
    ::rename(final_path.c_str(), temp.c_str());
  } else if (placement == Placement::aside) {
    ::rename(earlier_at.c_str(), final_path.c_str());
  } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final_path.c_str(), RENAME_EXCHANGE) != 0) {
    ::rename(temp.c_str(), final_path.c_str());
  }
  earlier_at.clear();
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
void set_commit_step_hook(void (*hook)(const std::string&)) { commit_step_hook = hook; }
void set_commit_calls(bool exchange, bool link) {
  exchange_allowed = exchange;
  link_allowed = link;
}

namespace {

int open_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(files::shown_name(dir, avk_output_name), "cannot be created", errno);
  return fd;
}

}  // namespace

OutputSet::Folder::Folder(const std::filesystem::path& dir, const std::filesystem::path& product, double wait_seconds)
    : locked(open_folder(dir), files::shown_token(dir.string()), wait_seconds) {
  check(dir, product);
}

void OutputSet::Folder::check(const std::filesystem::path& dir, const std::filesystem::path& product) const {
  // A commit that a run ended in is concluded before anything else: the clean-up would take
  // the files it set aside for stale temporaries.
  conclude_unfinished_commit(fd(), dir);
  remove_stale_temporaries(fd(), {avk_output_name, prof_output_name, journal_name});
  check_replaceable(fd(), avk_output_name, files::shown_name(dir, avk_output_name));
  check_replaceable(fd(), prof_output_name, files::shown_name(dir, prof_output_name));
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

OutputSet::OutputSet(const std::filesystem::path& dir, const std::filesystem::path& product, ProductOutput mode,
                     double wait_seconds)
    : folder_(dir, product, wait_seconds),
      dir_(dir),
      product_name_(product),
      avk_(dir / avk_output_name, files::shown_name(dir, avk_output_name)),
      prof_(dir / prof_output_name, files::shown_name(dir, prof_output_name)) {
  std::vector<std::filesystem::path> earlier = {avk_.final_path_, prof_.final_path_};
  if (!product.empty()) {
    earlier.push_back(dir / product);
    if (mode == ProductOutput::written)
      product_.emplace(dir / product, files::shown_name(dir, product.string()));
    else
      removed_product_ = {dir / product, files::shown_name(dir, product.string())};
  }
  // A thread only where there is an earlier output to look at: the first run in a folder, and
  // every run of a script that removes the outputs it has read, starts none.
  struct stat st {};
  const bool any = std::any_of(earlier.begin(), earlier.end(), [&st](const std::filesystem::path& path) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
  if (!any) return;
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

std::vector<std::filesystem::path> OutputSet::commit_files(const std::vector<PendingFile*>& files,
                                                           const CommitSteps& steps) {
  for (PendingFile* file : files) file->close();
  // In a folder that others may write to, a temporary's name may have been given to another
  // file meanwhile; that file never takes an output's name.
  for (PendingFile* file : files)
    if (!file->still_named())
      throw OutputError(file->display_name_ + ": cannot be replaced: its temporary " +
                        file->temp_path_.filename().string() + " was replaced by another file");
  for (PendingFile* file : files)
    if (file->aside_path_.empty()) file->aside_path_ = temporary_name(file->final_path_, std::random_device{}());
  {
    const SignalsBlocked blocked;
    step("temporaries closed");
    if (steps.before) steps.before();
    std::vector<Placement> placed;
    try {
      for (PendingFile* file : files) {
        placed.push_back(put_in_place(file->temp_path_, file->final_path_, file->aside_path_, file->display_name_,
                                      file->earlier_at_));
        step(file->display_name_ + " in place");
        if (placed.size() == 1 && commit_window_hook != nullptr) commit_window_hook();
      }
      if (steps.in_window) steps.in_window();
      if (steps.after) steps.after();
    } catch (...) {
      for (std::size_t i = placed.size(); i-- > 0;)
        undo_placement(placed[i], files[i]->temp_path_, files[i]->final_path_, files[i]->earlier_at_);
      if (steps.undone) steps.undone();
      throw;
    }
  }
  std::vector<std::filesystem::path> earlier;
  for (PendingFile* file : files)
    if (!file->earlier_at_.empty()) earlier.push_back(file->earlier_at_);
  return earlier;
}

void OutputSet::commit() {
  finish_dropping();
  std::vector<PendingFile*> files = {&avk_, &prof_};
  if (product_) files.push_back(&*product_);
  // Where the product's earlier file goes, where this run writes none.
  std::filesystem::path removed_aside;
  if (!removed_product_.path.empty()) removed_aside = temporary_name(removed_product_.path, std::random_device{}());
  // Each file's name in the record: relative to the folder, as the product's name is given, or
  // absolute.
  auto recorded_name = [this](const PendingFile* file) {
    return product_ && file == &*product_ ? product_name_ : std::filesystem::path(file->final_path_.filename());
  };
  std::vector<JournalEntry> entries;
  CommitSteps steps;
  steps.before = [&] {
    for (PendingFile* file : files) {
      const std::filesystem::path name = recorded_name(file);
      const std::filesystem::path folder = name.parent_path();
      entries.push_back({name.string(), (folder / file->temp_path_.filename()).string(),
                         (folder / file->aside_path_.filename()).string(), mark_of_open(file->lock_fd_),
                         mark_at(AT_FDCWD, file->final_path_)});
    }
    if (!removed_aside.empty()) {
      const FileMark earlier = mark_at(AT_FDCWD, removed_product_.path);
      if (earlier.present)
        entries.push_back({product_name_.string(), "",
                           (product_name_.parent_path() / removed_aside.filename()).string(), FileMark{}, earlier});
    }
    write_journal(folder_.fd(), dir_, entries);
    step("journal written");
  };
  // A product that this run does not write goes with the earlier text files: its name is given
  // up in the same window, to a temporary's, so that a failure can give it back.
  steps.in_window = [&] {
    if (removed_aside.empty()) return;
    if (::rename(removed_product_.path.c_str(), removed_aside.c_str()) == 0) {
      removed_aside_ = removed_aside;
      step(removed_product_.name + " removed");
    } else if (errno != ENOENT) {
      fail(removed_product_.name, "cannot be removed", errno);
    }
  };
  // The record goes once every name is in place, still in the window. One that cannot be
  // removed undoes nothing (every name is the new file's already); it is said once the earlier
  // files are gone, as the next run would otherwise conclude it again.
  std::exception_ptr record_left;
  steps.after = [&] {
    step("all in place");
    try {
      remove_journal(folder_.fd(), dir_, entries);
      step("journal removed");
    } catch (const IoError&) {
      record_left = std::current_exception();
    }
  };
  steps.undone = [&] {
    if (!removed_aside_.empty() && ::rename(removed_aside_.c_str(), removed_product_.path.c_str()) == 0)
      removed_aside_.clear();
    ::unlinkat(folder_.fd(), journal_name, 0);
  };
  std::vector<std::filesystem::path> earlier = commit_files(files, steps);
  if (!removed_aside_.empty()) earlier.push_back(removed_aside_);
  // The temporaries' names now hold the earlier outputs, if any. Removing a file frees its pages
  // within the unlink, some 70 ms for every 354 MB held in memory, so they are removed side by
  // side; the destructors find nothing left to remove.
  std::vector<std::function<void()>> removals;
  for (const std::filesystem::path& path : earlier) removals.emplace_back([&path] { ::unlink(path.c_str()); });
  parallel::run_all(removals);
  if (record_left) std::rethrow_exception(record_left);
}

namespace {

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

OutputFiles::OutputFiles(const std::vector<Output>& outputs, double wait_seconds, RecordKind kind)
    : outputs_(outputs), kind_(kind) {
  if (outputs.empty()) return;
  dir_ = folder_of(outputs.front().path);
  const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) fail(outputs.front().name, "cannot be created", errno);
  folder_ = std::make_unique<LockedFolder>(dir_fd, files::shown_token(dir_.string()), wait_seconds);
  conclude_unfinished_commit(folder_->fd(), dir_);
  for (const Output& output : outputs) {
    const int fd = ::open(folder_of(output.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(output.name, "cannot be created", errno);
    try {
      remove_stale_temporaries(fd, {output.path.filename().string()});
      check_replaceable(fd, output.path.filename().c_str(), output.name, output.content);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  remove_stale_temporaries(folder_->fd(), {journal_name});
  for (const Output& output : outputs) files_.push_back(std::make_unique<PendingFile>(output.path, output.name));
}

void OutputFiles::commit() {
  std::vector<PendingFile*> files;
  for (const auto& file : files_) files.push_back(file.get());
  // Each output by its name in the record's folder, or absolute where it stands elsewhere.
  auto recorded = [this](const std::filesystem::path& path) {
    return folder_of(path) == dir_ ? path.filename() : std::filesystem::absolute(path);
  };
  std::vector<JournalEntry> entries;
  std::exception_ptr record_left;
  OutputSet::CommitSteps steps;
  steps.before = [&] {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::filesystem::path name = recorded(files[i]->final_path_);
      const std::filesystem::path folder = name.parent_path();
      entries.push_back({name.string(), (folder / files[i]->temp_path_.filename()).string(),
                         (folder / files[i]->aside_path_.filename()).string(), mark_of_open(files[i]->lock_fd_),
                         mark_at(AT_FDCWD, files[i]->final_path_), outputs_[i].content == Content::table});
    }
    write_journal(folder_->fd(), dir_, entries, kind_);
    step("journal written");
  };
  steps.after = [&] {
    step("all in place");
    try {
      remove_journal(folder_->fd(), dir_, entries);
      step("journal removed");
    } catch (const IoError&) {
      record_left = std::current_exception();
    }
  };
  steps.undone = [&] { ::unlinkat(folder_->fd(), journal_name, 0); };
  for (const std::filesystem::path& earlier : OutputSet::commit_files(files, steps)) ::unlink(earlier.c_str());
  if (record_left) std::rethrow_exception(record_left);
}

}  // namespace o3avk::output
