#include "driver/measurement_list.hpp"

#include "textio/free_format.hpp"

namespace o3avk::driver {

MeasurementList parse_measurement_list(std::string_view text, const std::string& file_name) {
  textio::FreeFormatReader reader(file_name, text);
  reader.watch_rest_of_line(true);
  MeasurementList list;
  // A measurement line takes some twenty bytes or more; reserving for that spares most regrowth.
  list.measurements.reserve(text.size() / 20 + 1);
  for (;;) {
    double values[3] = {0.0, 0.0, 0.0};
    if (!reader.try_read(values)) break;
    list.measurements.push_back({values[0], values[1], values[2]});
    if (reader.rest_of_line_held_number() && list.lines_with_more++ == 0)
      list.first_line_with_more = reader.line_finished();
  }
  list.measurements.shrink_to_fit();
  return list;
}

std::string more_numbers_warning(const MeasurementList& list, const std::string& file_name) {
  if (list.lines_with_more == 0) return "";
  const bool one = list.lines_with_more == 1;
  return file_name + ": " + std::to_string(list.lines_with_more) + (one ? " line holds" : " lines hold") +
         " more than 3 numbers; only the first 3 of each line are read (first: line " +
         std::to_string(list.first_line_with_more) + ")";
}

}  // namespace o3avk::driver
