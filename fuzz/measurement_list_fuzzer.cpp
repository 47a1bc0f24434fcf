// The measurement list reader on arbitrary text: every measurement it keeps is a complete
// triple, the count of lines with more numbers never exceeds the measurements, the list is in
// time order exactly where its measurements' times are known and increase, and however the text
// is split into windows and pieces, the outcome (measurements, warnings, or the failure's
// message) is that of one read through the whole text. The first two bytes choose the split.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/errors.hpp"
#include "input/measurement_list.hpp"

namespace {

struct Outcome {
  std::string failure;
  std::vector<o3avk::input::Measurement> measurements;
  std::string warning;
  std::string incomplete;
};

Outcome read(const std::string& text, std::size_t window, unsigned pieces) {
  o3avk::input::ListScanOptions options;
  options.window = window;
  options.pieces = pieces;
  options.threads = 1;
  options.time_range = true;
  Outcome outcome;
  try {
    const auto list = o3avk::input::MeasurementList::scan_text(text, "measurements.dat", options);
    if (list.lines_with_more() > list.size()) std::abort();
    if (list.lines_with_more() > 0 && list.first_line_with_more() == 0) std::abort();
    outcome.measurements = list.read_all();
    if (outcome.measurements.size() != list.size()) std::abort();
    bool in_order = true;
    double before = 0.0;
    for (std::size_t k = 0; k < outcome.measurements.size(); ++k) {
      const double t = o3avk::input::datetime_of(outcome.measurements[k].year, outcome.measurements[k].day);
      in_order = in_order && !std::isnan(t) && (k == 0 || t > before);
      before = t;
    }
    if (list.in_time_order() != in_order) std::abort();
    outcome.warning = o3avk::input::more_numbers_warning(list);
    outcome.incomplete = o3avk::input::incomplete_measurement_warning(list);
    if (list.incomplete_items() > 2 || list.incomplete_first_line() > list.incomplete_last_line()) std::abort();
  } catch (const o3avk::IoError& e) {
    outcome.failure = e.what();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t window = 1 + data[0] % 64;
  const unsigned pieces = 1 + data[1] % 8;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const Outcome whole = read(text, text.size() + 1, 1);
  const Outcome split = read(text, window, pieces);
  if (whole.failure != split.failure || whole.warning != split.warning || whole.incomplete != split.incomplete)
    std::abort();
  // Bit for bit: a NaN read is the same NaN.
  if (whole.measurements.size() != split.measurements.size() ||
      (!whole.measurements.empty() && std::memcmp(whole.measurements.data(), split.measurements.data(),
                                                  whole.measurements.size() * sizeof whole.measurements[0]) != 0))
    std::abort();
  return 0;
}
