#pragma once
// The outputs of a run being written: the two text files and, where asked for, the product.
// Each is written under a temporary name beside its final name, and all take their final names
// together when the whole run has succeeded: a failure, or a handled signal at any moment,
// leaves either every earlier file or every new one, and no temporary.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output/commit_journal.hpp"
#include "output/folder_lock.hpp"
#include "output/output_name.hpp"
#include "output/pending_file.hpp"

namespace o3avk::output {

// Whether the run writes its product, or has none to write (a list without measurements): the
// product's earlier file is then removed together with the text files' replacement.
enum class ProductOutput { written, removed };

class OutputSet {
 public:
  // With a `product` path (relative to `dir`), a third output, the netCDF product, is replaced
  // (or removed) together with the two text files.
  // Waits until no other run is writing outputs in `dir` (at most `wait_seconds`; negative:
  // without end; see lock_folder), concludes a commit that a run ended in there (see
  // commit_journal.hpp), removes the temporaries that runs killed outright left there, checks
  // that every final name can be replaced, and creates the temporaries. A name that is not a
  // regular file or cannot be replaced, or a folder that cannot be written, is an IoError naming
  // the file; nothing has been replaced then.
  explicit OutputSet(const std::filesystem::path& dir, const std::filesystem::path& product = {},
                     ProductOutput mode = ProductOutput::written, double wait_seconds = -1);
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  PendingFile& avk() { return avk_; }
  PendingFile& prof() { return prof_; }
  // The product's temporary, or nothing.
  PendingFile* product() { return product_ ? &*product_ : nullptr; }

  // Completes and closes the temporaries, then gives them their final names with the handled
  // signals blocked: the commit is recorded in the folder first (see commit_journal.hpp), each
  // final name is exchanged with its temporary, so that no file's data is freed in that window,
  // the record is removed, and the earlier files are removed afterwards.
  void commit();

 private:
  friend class OutputFiles;
  // What a commit does besides giving the names, with the handled signals blocked: `before` the
  // first name changes (the record of the commit), `in_window` after the last, then `after`
  // (the record's removal); a throw from any of them after the first undoes the names, and then
  // `undone` runs.
  struct CommitSteps {
    std::function<void()> before, in_window, after, undone;
  };
  // Returns where the earlier files now stand, to be removed.
  static std::vector<std::filesystem::path> commit_files(const std::vector<PendingFile*>& files,
                                                         const CommitSteps& steps);

  // The folder, locked from before the checks until the temporaries are gone.
  struct Folder {
    // A failed check gives the folder back: in a process that goes on (the Python module's), an
    // open folder would keep its lock, and every later run there would wait for it.
    Folder(const std::filesystem::path& dir, const std::filesystem::path& product, double wait_seconds);
    // The checks of the outputs' names, the folder locked.
    void check(const std::filesystem::path& dir, const std::filesystem::path& product) const;
    int fd() const { return locked.fd(); }
    LockedFolder locked;  // runs in the same folder take their turns
  };
  void finish_dropping();

  Folder folder_;
  std::filesystem::path dir_;
  std::filesystem::path product_name_;  // as given: relative to the folder, or absolute
  PendingFile avk_;
  PendingFile prof_;
  std::optional<PendingFile> product_;
  struct {
    std::filesystem::path path;
    std::string name;
  } removed_product_;                    // the product's name, where no product is written
  std::filesystem::path removed_aside_;  // where its earlier file went in the commit
  // Drops the earlier outputs' pages from memory while the run evaluates (see the source).
  std::thread dropping_;
};

// Outputs of another program of the tool's (o3avk-compare, o3avk-geoms), in any folders: written
// under temporary names and replaced together, as a run's outputs are, under a record of `kind`
// and the lock of the first output's folder.
class OutputFiles {
 public:
  struct Output {
    std::filesystem::path path;
    std::string name;  // as messages give it
    Content content;   // what an earlier file under the name must be (Content::netcdf, Content::table, ...)
  };
  // Takes the lock of the first output's folder (waiting at most `wait_seconds`; negative:
  // without end), concludes a commit that a run ended in there (see commit_journal.hpp); then
  // for each output removes the temporaries that runs killed outright left for its name, checks
  // that the name can be replaced, and creates the temporary. An IoError names the file;
  // nothing has been replaced then.
  explicit OutputFiles(const std::vector<Output>& outputs, double wait_seconds = -1,
                       RecordKind kind = RecordKind::comparison);
  PendingFile& at(std::size_t i) { return *files_[i]; }
  // As OutputSet::commit: the commit recorded in the first output's folder (a record of the
  // program's kind), every name given, the record removed, the earlier files removed.
  void commit();

 private:
  std::vector<Output> outputs_;
  RecordKind kind_;
  std::filesystem::path dir_;             // the first output's folder, where the record goes
  std::unique_ptr<LockedFolder> folder_;  // and its lock
  std::vector<std::unique_ptr<PendingFile>> files_;
};

}  // namespace o3avk::output
