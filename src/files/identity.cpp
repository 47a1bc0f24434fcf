#include "files/identity.hpp"

#include <sys/stat.h>

#include <system_error>

namespace o3avk::files {

Identity identity_of(const std::filesystem::path& path) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    // A file that exists is told by its device and inode alone: its resolved path, which costs a
    // call for each part of the path, would only agree where they do.
    return id;
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  id.resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) id.resolved = absolute.lexically_normal();
  return id;
}

bool same_file(const Identity& a, const Identity& b) {
  // Names of which one stands for a file and the other for none are no one file.
  if (a.exists != b.exists) return false;
  return a.exists ? a.device == b.device && a.inode == b.inode : a.resolved == b.resolved;
}

}  // namespace o3avk::files
