// The run settings reader and its checks on arbitrary text: a result or an IoError, nothing
// else.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/errors.hpp"
#include "input/run_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const o3avk::input::RunSettings settings = o3avk::input::parse_run_settings(text, "input_file_o3_avk.dat");
    (void)o3avk::input::check_run_settings(settings);
  } catch (const o3avk::IoError&) {
  }
  return 0;
}
