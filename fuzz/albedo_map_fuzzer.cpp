// An albedo map on arbitrary text, read at a site taken from the first bytes: a value or an
// IoError.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "files/errors.hpp"
#include "site/albedo_maps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // A site on the map's grid or between its cells, anywhere on the globe.
  const double lat = -84.99 + 169.98 * data[0] / 255.0;
  const double lon = -179.5 + 359.0 * data[1] / 255.0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  try {
    (void)o3avk::site::read_site_albedo(text, "albedo_01_494nm.dat", lat, lon);
  } catch (const o3avk::IoError&) {
  }
  return 0;
}
