// A band table file (kernel or climatology, by the first byte) on arbitrary text: a complete
// table or an IoError.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/errors.hpp"
#include "tables/band_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = data[0] & 1 ? o3avk::tables::TableKind::kernel : o3avk::tables::TableKind::profile;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    const o3avk::tables::BandTable table = o3avk::tables::parse_band_table(text, "o3_avk_lat_01.dat", kind);
    if (table.values.size() != o3avk::tables::n_table_values) std::abort();
  } catch (const o3avk::IoError&) {
  }
  return 0;
}
