#pragma once
// Whether two names stand for one file, for the checks that no output replaces an input or
// another output.

#include <sys/types.h>

#include <filesystem>

namespace o3avk::files {

// What a name stands for: the file itself where it exists (its device and inode, which tell hard
// links and links), and otherwise its absolute path with every link resolved as far as the path
// exists (the names of files not made yet). Two names stand for one file where both exist and
// are one, or neither exists and both paths resolve alike.
struct Identity {
  std::filesystem::path resolved;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Identity identity_of(const std::filesystem::path& path);
bool same_file(const Identity& a, const Identity& b);

}  // namespace o3avk::files
