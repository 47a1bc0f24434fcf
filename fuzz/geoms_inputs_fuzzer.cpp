// The GEOMS file's own inputs on arbitrary text, the first byte choosing which: the metadata
// file, the extras, a profile, an ISO 8601 time. A result or the refusal of the input (an
// IoError, or a MetadataRefused), nothing else.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/errors.hpp"
#include "geoms/geoms_extras.hpp"
#include "geoms/geoms_metadata.hpp"
#include "geoms/geoms_time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: (void)o3avk::geoms::parse_metadata(text, "meta.txt"); break;
      case 1: (void)o3avk::geoms::parse_extras(text, "extras.csv", "."); break;
      case 2: (void)o3avk::geoms::parse_profile(text, "profile.csv"); break;
      default: {
        const double t = o3avk::geoms::datetime_of_iso(text);
        if (!std::isnan(t)) (void)o3avk::geoms::geoms_date(t, true);
      }
    }
  } catch (const o3avk::IoError&) {
  } catch (const o3avk::UsageError&) {
  }
  return 0;
}
