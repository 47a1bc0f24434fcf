#pragma once
// The user's list of measurements: free-format triples of year, day number and ozone column.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace o3avk::driver {

struct Measurement {
  double year = 0.0;    // written back out truncated toward zero
  double day = 0.0;     // day of the year as read, fractions allowed
  double column = 0.0;  // ozone vertical column, DU

  bool operator==(const Measurement&) const = default;
};

struct MeasurementList {
  std::vector<Measurement> measurements;
  // Lines on which a measurement ended with more numbers after it, which the read ignores
  // (a fourth column, or a second measurement on the line), and the first of them.
  std::uint64_t lines_with_more = 0;
  std::uint64_t first_line_with_more = 0;
};

// Every complete measurement of the text, in file order. The end of the file ends the list and
// drops an incomplete last measurement; a token that is not a real is an InputError.
MeasurementList parse_measurement_list(std::string_view text, const std::string& file_name);

// The warning for the lines that held more numbers than a measurement uses (without the
// "warning: " before it), or "" for none.
std::string more_numbers_warning(const MeasurementList& list, const std::string& file_name);

}  // namespace o3avk::driver
