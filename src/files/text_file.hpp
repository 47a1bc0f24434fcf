#pragma once
// Whole-file reads: an input read into memory at once and parsed from there.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace o3avk::files {

// How large a text file of `values` numbers on `lines` lines may be, with `text` bytes of other
// text (a path) besides: 64 times what it takes with every number written in full (32 bytes, a
// double's 17 digits in E-form and the blanks around them) and 128 bytes more on every line (a
// title, a comment). No file of that layout comes near it; a larger one is something else (a
// device copied to a file, a map's worth of data appended), and a whole read of it would only
// take memory.
constexpr std::uint64_t text_size_bound(std::uint64_t values, std::uint64_t lines, std::uint64_t text = 0) {
  return 64 * (values * 32 + lines * 128 + text);
}

// What a file read whole must be: at most `max_size` bytes, and `what` names its layout for the
// message that refuses a larger one ("an albedo map (360 rows of 180 values)").
struct TextFileBound {
  std::uint64_t max_size = 0;
  const char* what = "";
};

// The whole content of the regular file `path`, and its SHA-256 into `digest` where one is
// wanted. A file that does not exist or cannot be read, one that is not a regular file (a FIFO,
// a device, a socket, a folder: refused at once, before any read could wait for a writer) and
// one larger than `bound.max_size` (refused before it is read) are an IoError naming
// `display_name`; nothing is created.
std::string read_text_file(const std::filesystem::path& path, const std::string& display_name,
                           const TextFileBound& bound, std::string* digest = nullptr);

// Opens `path` for reading and gives its status. A file that does not exist or cannot be
// opened, and a folder, are an IoError naming `display_name`; the caller closes it.
int open_input_file(const std::filesystem::path& path, const std::string& display_name, struct stat& status);

// What a name that is not a regular file stands for, as a message says it: "a FIFO", "a
// character device", "a block device", "a socket", "a folder", "a file of another kind"; "" for
// a regular file.
const char* file_kind(mode_t mode);

}  // namespace o3avk::files
