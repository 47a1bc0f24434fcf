#include "output/standard_output.hpp"

#include <unistd.h>

#include "files/system_calls.hpp"

namespace o3avk::output {

void write_standard_output(std::string_view text) { files::write_all(STDOUT_FILENO, text, "standard output"); }

}  // namespace o3avk::output
