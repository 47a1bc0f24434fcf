#pragma once
// The user's list of measurements: free-format triples of year, day number and ozone column.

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

// Every complete measurement of the text, in file order. The end of the file ends the list and
// drops an incomplete last measurement; a token that is not a real is an InputError.
std::vector<Measurement> parse_measurement_list(std::string_view text, const std::string& file_name);

}  // namespace o3avk::driver
