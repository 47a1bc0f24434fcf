/*
 * Reads a descriptor to its end into one growing string, then trims the string to the bytes
 * received. Every failure leaves through a helper that throws, so the descriptor is closed first.
 */
#include "textio/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "textio/errors.hpp"

namespace o3avk::textio {

namespace {

[[noreturn]] void fail(const std::string& name, const char* what, int err) {
  throw InputError(name + ": " + what + ": " + std::strerror(err));
}

}  // namespace

std::string read_text_file(const std::filesystem::path& path, const std::string& display_name) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(display_name, "cannot be opened", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    fail(display_name, "cannot be read", err);
  }
  // Opening a directory read-only succeeds, so it is turned away here.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail(display_name, "cannot be opened", EISDIR);
  }
  std::string text;
  // Regular files report their size; anything else (a pipe, a device) is read until it ends.
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  // The spare byte lets a 10-byte file reach its end in an 11-byte buffer without doubling.
  text.resize(capacity);
  std::size_t used = 0;
  for (;;) {
    // A read into zero bytes would return 0 and pass for the end.
    if (used == text.size()) text.resize(text.size() * 2);
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      fail(display_name, "cannot be read", err);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(used);
  return text;
}

}  // namespace o3avk::textio
