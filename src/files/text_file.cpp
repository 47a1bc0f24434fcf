#include "files/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/errors.hpp"
#include "files/sha256.hpp"
#include "files/system_calls.hpp"

namespace o3avk::files {

namespace {

// Closes the descriptor it holds when it goes.
struct ClosedOnExit {
  int fd;
  ~ClosedOnExit() { ::close(fd); }
};

[[noreturn]] void fail_too_large(const std::string& name, std::uint64_t size, const TextFileBound& bound) {
  throw IoError(name + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(bound.max_size) +
                " that " + bound.what + " could take; is it one?");
}

}  // namespace

const char* file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a file of another kind";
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

std::string read_text_file(const std::filesystem::path& path, const std::string& display_name,
                           const TextFileBound& bound, std::string* digest) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, maybe for ever; with it the open
  // returns at once, and the file's kind refuses it. A regular file reads as it would without.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(display_name, "cannot be opened", errno);
  const ClosedOnExit closed{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(display_name, "cannot be read", errno);
  if (S_ISDIR(st.st_mode)) fail(display_name, "cannot be opened", EISDIR);
  if (!S_ISREG(st.st_mode))
    throw IoError(display_name + ": cannot be read: it is " + file_kind(st.st_mode) + ", not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > bound.max_size) fail_too_large(display_name, size, bound);
  // The size sizes the read; a file that grows meanwhile, or one that reports no size (as those
  // of /proc do), is read on up to one byte beyond the bound.
  std::string text;
  text.resize(static_cast<std::size_t>(size > 0 ? size + 1 : 65536));
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (used > bound.max_size) fail_too_large(display_name, used, bound);
      text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(2 * text.size(), bound.max_size + 1)));
    }
    const ssize_t got = retry_interrupted([&] { return ::read(fd, text.data() + used, text.size() - used); });
    if (got < 0) fail(display_name, "cannot be read", errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > bound.max_size) fail_too_large(display_name, used, bound);
  text.resize(used);
  if (digest != nullptr) *digest = sha256_hex(text);
  return text;
}

}  // namespace o3avk::files
