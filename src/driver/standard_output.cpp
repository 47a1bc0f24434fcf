/*
 * Writes text straight to the standard output descriptor, looping until no character is left.
 */
#include "driver/standard_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "textio/errors.hpp"

namespace o3avk::driver {

void write_standard_output(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw InputError(std::string("standard output: cannot be written: ") + std::strerror(errno));
    }
    // One write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace o3avk::driver
