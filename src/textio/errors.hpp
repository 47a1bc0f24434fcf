#pragma once
// Failures of the run, one type for each exit status the tool gives.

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

// A run setting outside its accepted range. The message is the line the tool writes on
// standard output, without its line end.
class SettingsRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace o3avk
