#include "files/errors.hpp"

#include <charconv>
#include <cstring>

namespace o3avk::files {

std::string shown_name(const std::filesystem::path& dir, const std::string& name) {
  return dir == "." ? name : (dir / name).string();
}

std::string number_text(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void fail(const std::string& name, const char* what, int error) {
  throw IoError(name + ": " + what + ": " + std::strerror(error));
}

}  // namespace o3avk::files
