#include "files/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/errors.hpp"
#include "files/sha256.hpp"
#include "files/system_calls.hpp"

namespace o3avk::files {

std::string read_open_file(int fd, const std::string& display_name, std::size_t expected_size) {
  std::string text;
  // Regular files report their size; anything else (a pipe, a device) is read until it ends.
  text.resize(expected_size > 0 ? expected_size + 1 : 65536);
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(text.size() * 2);
    const ssize_t got = retry_interrupted([&] { return ::read(fd, text.data() + used, text.size() - used); });
    if (got < 0) fail(display_name, "cannot be read", errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  return text;
}

int open_input_file(const std::filesystem::path& path, const std::string& display_name, struct stat& status) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(display_name, "cannot be opened", errno);
  if (::fstat(fd, &status) != 0) {
    const int err = errno;
    ::close(fd);
    fail(display_name, "cannot be read", err);
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    fail(display_name, "cannot be opened", EISDIR);
  }
  return fd;
}

std::string read_text_file(const std::filesystem::path& path, const std::string& display_name, std::string* digest) {
  struct stat st {};
  const int fd = open_input_file(path, display_name, st);
  std::string text;
  try {
    text = read_open_file(fd, display_name, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (digest != nullptr) *digest = sha256_hex(text);
  return text;
}

}  // namespace o3avk::files
