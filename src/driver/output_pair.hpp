#pragma once
// The pair of output files being written. Each is written under a temporary name beside its
// final name, and the two take their final names together when the whole run has succeeded:
// a failure, or a handled signal at any moment, leaves either both earlier files or both new
// ones, and no temporary.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <thread>
#include <string>

namespace o3avk::driver {

inline constexpr const char* avk_output_name = "o3_avk_output.dat";
inline constexpr const char* prof_output_name = "o3_prof_output.dat";

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporaries of the outputs being written
// before the process ends by the signal, as it would have. A signal that was ignored when the
// tool started (nohup, a background job) stays ignored.
void install_signal_handlers();

// Fails where `file` (relative to the folder `dir_fd`, or AT_FDCWD) exists and is not a regular
// file or a link to one: an output is only ever written where a regular file or nothing stands.
// The InputError names `name`.
void check_output_kind(int dir_fd, const char* file, const std::string& name);

// One output under its temporary name, "<final name>.<pid>.<8 hex digits>.tmp", created
// exclusively, written only through the descriptor that created it, and locked until it is gone.
class PendingFile {
 public:
  PendingFile(const std::filesystem::path& final_path, std::string display_name);
  ~PendingFile();  // removes the temporary, whatever it holds by then
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Appends at the end of what has been appended so far.
  void write(const char* data, std::size_t size);
  // Writes at a byte offset of the file; safe from several threads at once.
  void write_at(std::size_t offset, const char* data, std::size_t size) const;
  // Bytes appended so far.
  std::size_t size() const { return appended_; }
  // The temporary's name.
  const std::filesystem::path& path() const { return temp_path_; }

 private:
  friend class OutputPair;
  void close();
  // Whether the temporary's name still holds the file this object writes.
  bool still_named() const;

  std::filesystem::path final_path_;
  std::filesystem::path temp_path_;
  std::string display_name_;
  int fd_ = -1;       // the file being written, until it is closed
  int lock_fd_ = -1;  // the same file, locked from its creation until the temporary is gone
  std::size_t appended_ = 0;
};

// Whether the run writes its product, or has none to write (a list without measurements): the
// product's earlier file is then removed together with the text files' replacement.
enum class ProductOutput { written, removed };

class OutputPair {
 public:
  // With a `product` path (relative to `dir`), a third output, the netCDF product, is replaced
  // (or removed) together with the two text files.
  // Waits until no other run is writing outputs in `dir`, removes the temporaries that runs
  // killed outright left there, checks that every final name can be replaced, and creates the
  // temporaries. A name that is not a regular file or cannot be replaced, or a folder that
  // cannot be written, is an InputError naming the file; nothing has been replaced then.
  explicit OutputPair(const std::filesystem::path& dir, const std::filesystem::path& product = {},
                      ProductOutput mode = ProductOutput::written);
  ~OutputPair();
  OutputPair(const OutputPair&) = delete;
  OutputPair& operator=(const OutputPair&) = delete;

  PendingFile& avk() { return avk_; }
  PendingFile& prof() { return prof_; }
  // The product's temporary, or nothing.
  PendingFile* product() { return product_ ? &*product_ : nullptr; }

  // Completes and closes both temporaries, then gives both their final names with the handled
  // signals blocked: each final name is exchanged with its temporary, so that no file's data
  // is freed in that window, and the earlier files are removed afterwards.
  void commit();

 private:
  // The folder, locked from before the checks until the temporaries are gone.
  struct Folder {
    Folder(const std::filesystem::path& dir, const std::filesystem::path& product);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd = -1;
  };
  void finish_dropping();

  Folder folder_;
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

// Called inside the commit window, between the two final names, with the handled signals
// blocked; for tests that widen the window. Nothing by default.
void set_commit_window_hook(void (*hook)());

}  // namespace o3avk::driver
