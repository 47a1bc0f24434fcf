#pragma once
// The failures a run reports, and the messages that name a file.

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

namespace o3avk {

// A failure to read an input or to write an output: a file that cannot be opened, read, created,
// written or replaced, a read that meets the end of a file, a token that is not a number of the
// required kind, memory that runs out while a file is read. The message names the file and,
// where it helps, the line, what was expected and what was found.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line the tool does not take: an unknown option, a bad value, or a name for an output
// that would replace a file the run reads or writes. The message is the line for standard error,
// without the tool's name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace files {

// How messages name a file of the station folder: with the folder, where it is not the current
// one.
std::string shown_name(const std::filesystem::path& dir, const std::string& name);

// A number as a message shows it: the shortest text that reads back as the same number ("nan",
// "inf" where it is none).
std::string number_text(double value);

// "NAME: WHAT: the system's reason for `error`", as an IoError.
[[noreturn]] void fail(const std::string& name, const char* what, int error);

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
