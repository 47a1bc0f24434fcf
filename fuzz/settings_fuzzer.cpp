// The run settings reader and its checks on arbitrary text: a result or an InputError, nothing
// else.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/run_settings.hpp"
#include "textio/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const o3avk::driver::RunSettings settings = o3avk::driver::parse_run_settings(text, "input_file_o3_avk.dat");
    (void)o3avk::driver::check_run_settings(settings);
  } catch (const o3avk::InputError&) {
  }
  return 0;
}
