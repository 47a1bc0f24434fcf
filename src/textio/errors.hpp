#pragma once
// The failure of reading or writing a file.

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

}  // namespace o3avk
