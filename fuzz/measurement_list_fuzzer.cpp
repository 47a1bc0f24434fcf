// The measurement list reader on arbitrary text: every measurement it keeps is a complete
// triple, and the count of lines with more numbers never exceeds the measurements.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "driver/measurement_list.hpp"
#include "textio/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const o3avk::driver::MeasurementList list = o3avk::driver::MeasurementList::scan_text(std::string(text), "measurements.dat");
    if (list.lines_with_more() > list.size()) std::abort();
    if (list.lines_with_more() > 0 && list.first_line_with_more() == 0) std::abort();
    (void)o3avk::driver::more_numbers_warning(list);
  } catch (const o3avk::InputError&) {
  }
  return 0;
}
