#include "files/identity.hpp"

#include <sys/stat.h>

#include <system_error>

namespace o3avk::files {

Identity identity_of(const std::filesystem::path& path) {
  Identity id;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  id.resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) id.resolved = absolute.lexically_normal();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  return id;
}

bool same_file(const Identity& a, const Identity& b) {
  return a.resolved == b.resolved || (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

}  // namespace o3avk::files
