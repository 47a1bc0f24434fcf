#include "files/errors.hpp"

#include <cstring>

namespace o3avk::files {

std::string shown_name(const std::filesystem::path& dir, const std::string& name) {
  return dir == "." ? name : (dir / name).string();
}

void fail(const std::string& name, const char* what, int error) {
  throw IoError(name + ": " + what + ": " + std::strerror(error));
}

}  // namespace o3avk::files
