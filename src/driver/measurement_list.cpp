#include "driver/measurement_list.hpp"

#include "textio/free_format.hpp"

namespace o3avk::driver {

std::vector<Measurement> parse_measurement_list(std::string_view text, const std::string& file_name) {
  textio::FreeFormatReader reader(file_name, text);
  std::vector<Measurement> list;
  // A measurement line takes some twenty bytes or more; reserving for that spares most regrowth.
  list.reserve(text.size() / 20 + 1);
  for (;;) {
    double values[3] = {0.0, 0.0, 0.0};
    if (!reader.try_read(values)) break;
    list.push_back({values[0], values[1], values[2]});
  }
  list.shrink_to_fit();
  return list;
}

}  // namespace o3avk::driver
