#pragma once
// The failures a run reports: reading or writing a file, and a command line it does not take.

#include <stdexcept>
#include <string>

namespace o3avk {

// An input or output failure: a file that cannot be opened, read, created or written, a read
// that meets the end of a file, a token that is not a number of the required kind. The message
// names the file and, where it helps, the line, what was expected and what was found.
class InputError : public std::runtime_error {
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

}  // namespace o3avk
