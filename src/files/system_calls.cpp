#include "files/system_calls.hpp"

#include <unistd.h>

#include "files/errors.hpp"

namespace o3avk::files {

std::size_t read_at(int fd, char* to, std::size_t length, std::uint64_t offset, const std::string& name) {
  std::size_t held = 0;
  while (held < length) {
    const ssize_t got =
        retry_interrupted([&] { return ::pread(fd, to + held, length - held, static_cast<off_t>(offset + held)); });
    if (got < 0) fail(name, "cannot be read", errno);
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
  }
  return held;
}

void write_all_at(int fd, std::string_view data, std::uint64_t offset, const std::string& name) {
  while (!data.empty()) {
    const ssize_t written =
        retry_interrupted([&] { return ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)); });
    if (written < 0) fail_output(name, "cannot be written", errno);
    data.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
}

void write_all(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    const ssize_t written = retry_interrupted([&] { return ::write(fd, data.data(), data.size()); });
    if (written < 0) fail_output(name, "cannot be written", errno);
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace o3avk::files
