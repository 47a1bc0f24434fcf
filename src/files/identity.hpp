#pragma once
// Whether two names stand for one file, for the checks that no output replaces an input or
// another output.

#include <sys/types.h>

#include <filesystem>

namespace o3avk::files {

// What a name stands for: its absolute path with every link resolved as far as the path exists,
// and the file itself where it exists. Two names stand for one file where either agrees: the
// path catches names of files not made yet, the device and inode hard links and links.
struct Identity {
  std::filesystem::path resolved;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Identity identity_of(const std::filesystem::path& path);
bool same_file(const Identity& a, const Identity& b);

}  // namespace o3avk::files
