#pragma once
// An output under its temporary name beside its final name, and the rules for names in an
// output's folder: which names may be replaced, which are a run's temporaries, and which of those
// no run holds any more.

#include <cstddef>
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "output/output_name.hpp"

namespace o3avk::output {

// Fails where `file` (relative to the folder `dir_fd`, or AT_FDCWD) exists and is not a regular
// file or a link to one: an output is only ever written where a regular file or nothing stands.
// The IoError names `name`.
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
  friend class OutputSet;
  friend class OutputFiles;
  void close();
  void keep_earlier_mode() const;
  // Whether the temporary's name still holds the file this object writes.
  bool still_named() const;

  std::filesystem::path final_path_;
  std::filesystem::path temp_path_;
  // Where the earlier file goes in the commit where the names are not exchanged (a name of the
  // temporaries' form), and where it stands once the new file has its name.
  std::filesystem::path aside_path_;
  std::filesystem::path earlier_at_;
  std::string display_name_;
  int fd_ = -1;       // the file being written, until it is closed
  int lock_fd_ = -1;  // the same file, locked from its creation until the temporary is gone
  std::size_t appended_ = 0;
  mutable std::atomic<std::size_t> unflushed_{0};  // bytes written since the disk was last asked for them
};

// A temporary's name: the final name, the process id, a random part, ".tmp".
std::filesystem::path temporary_name(const std::filesystem::path& final_path, unsigned random);

// Whether `name` is a temporary that a run makes for `output`, exactly as temporary_name makes
// it: "<output>.<digits>.<8 lowercase hex digits>.tmp".
bool is_temporary_name(std::string_view name, std::string_view output);

// Removes the temporaries of `outputs` in the folder `dir_fd` that no run holds any more.
void remove_stale_temporaries(int dir_fd, const std::vector<std::string>& outputs);

// Fails where `file` in the folder cannot be replaced by a rename: not a regular file, a file
// marked immutable or append-only, or a file of another user in a folder with the sticky bit;
// or where it may not be: a name that check_output_name refuses for `content`.
void check_replaceable(int dir_fd, const char* file, const std::string& name, Content content = Content::any);

}  // namespace o3avk::output
