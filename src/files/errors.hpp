#pragma once
// The failures a run reports, and the messages that name a file.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace o3avk {

// A failure to read an input or to write an output: a file that cannot be opened, read, created,
// written or replaced, a read that meets the end of a file, a token that is not a number of the
// required kind, memory that runs out while a file is read. The message names the file and,
// where it helps, the line, what was expected and what was found.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A failure of the system's: `error` its errno, `file` the name of the file as shown.
  IoError(const std::string& message, int error, std::string file)
      : std::runtime_error(message), error_(error), file_(std::move(file)) {}
  int error_number() const { return error_; }  // 0 where no call of the system's failed
  const std::string& file() const { return file_; }

 private:
  int error_ = 0;
  std::string file_;
};

// A failure to create, write or replace an output.
class OutputError : public IoError {
 public:
  using IoError::IoError;
};

// A command line the tool does not take: an unknown option, a bad value, or a name for an output
// that would replace a file the run reads or writes. The message is the line for standard error,
// without the tool's name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace files {

// Text from a file or a command line as a message quotes it: control characters (C0, DEL and
// the C1 controls) and bytes that are no UTF-8 as \xNN, so that a message cannot drive the
// terminal it is shown on; valid UTF-8 text passes as it is. Beyond `limit` characters (a code
// point or an escaped byte each) it is cut and "..." follows. Shown text shows as itself again.
std::string shown_text(std::string_view text, std::size_t limit = std::numeric_limits<std::size_t>::max());

// A token or a piece of a line as a message quotes it: shown_text at most 40 characters long.
std::string shown_token(std::string_view token);

// How messages name a file of the station folder: with the folder, where it is not the current
// one, as shown_text.
std::string shown_name(const std::filesystem::path& dir, const std::string& name);

// A number as a message shows it: the shortest text that reads back as the same number ("nan",
// "inf" where it is none).
std::string number_text(double value);

// "NAME: WHAT: the system's reason for `error`", as an IoError that keeps `error` and `name`.
[[noreturn]] void fail(const std::string& name, const char* what, int error);
// The same as an OutputError, for an output.
[[noreturn]] void fail_output(const std::string& name, const char* what, int error);

// Runs `read`, turning memory that runs out into a failure that names the file.
template <class Read>
auto reading(const std::string& name, Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    throw IoError(name + ": cannot be read: out of memory");
  }
}

}  // namespace files
}  // namespace o3avk
