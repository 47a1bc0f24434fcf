#pragma once
// Whole-file reads: an input read into memory at once and parsed from there.

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace o3avk::files {

// The whole content of `path`, and its SHA-256 into `digest` where one is wanted. A file that
// does not exist or cannot be read is an IoError naming `display_name` and the system's reason;
// nothing is created.
std::string read_text_file(const std::filesystem::path& path, const std::string& display_name,
                           std::string* digest = nullptr);

// Opens `path` for reading and gives its status. A file that does not exist or cannot be
// opened, and a folder, are an IoError naming `display_name`; the caller closes it.
int open_input_file(const std::filesystem::path& path, const std::string& display_name, struct stat& status);

// What remains to be read of the open file `fd`, up to its end (`expected_size`, where known,
// sizes the first read); a failure is an IoError naming `display_name`. The caller closes it.
std::string read_open_file(int fd, const std::string& display_name, std::size_t expected_size = 0);

}  // namespace o3avk::files
