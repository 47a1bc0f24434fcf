#pragma once
// Monthly ground-albedo maps on the global 1-degree grid and the site's twelve albedos.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "site/marker_rules.hpp"
#include "site/position.hpp"
#include "tables/bands.hpp"
#include "tables/nodes.hpp"

namespace o3avk::site {

inline constexpr int map_lons = 360;
inline constexpr int map_lats = 180;

std::string albedo_map_name(int month);  // albedo_MM_494nm.dat, month 1 ... 12

// Where the maps are read for a site. The mended rules read them where the site is: at its own
// latitude limited to the outermost cell centres (89.5 S ... 89.5 N), and at its longitude
// brought into -180 ... 180 by whole turns, where the maps are periodic. The legacy rules read
// them at the tables' latitude and the clamped longitude of `site`, as earlier tools did.
struct MapPoint {
  double lat = 0.0;
  double lon = 0.0;
};
MapPoint map_point(double lat_given, double lon_given, const SitePosition& site, MarkerRules rules);

// The site albedo of a map's text: 360 reads of 180 values, one longitude row each (-179.5
// first), latitudes south to north. Bilinear at the site: linear in latitude along every
// longitude row as it is read, then in longitude; a longitude beyond the outermost rows (179.5 W
// and E) lies between the last row and the first, one degree apart across the 180-degree
// meridian. A null value in the text counts as zero. Where
// the albedo is not finite, `nonfinite_line` (if given) receives the first line of a longitude
// row that made it so, otherwise 0. A text with a line longer than textio::max_line_length is
// an IoError, wherever the line is, and so is a row that reads on into the next line (short of
// a value) and, as for every file's first bytes, UTF-16 or UTF-32 text.
double read_site_albedo(std::string_view text, const std::string& file_name, double site_lat, double site_lon,
                        std::uint64_t* nonfinite_line = nullptr);

// The month whose first day is the largest not above `reduced_day` (0 = January); a day that is
// not a number takes January.
int albedo_month(double reduced_day);

}  // namespace o3avk::site
