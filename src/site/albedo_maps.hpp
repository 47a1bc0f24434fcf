#pragma once
// Monthly ground-albedo maps on the global 1-degree grid and the site's twelve albedos.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tables/nodes.hpp"

namespace o3avk::site {

inline constexpr int map_lons = 360;
inline constexpr int map_lats = 180;

std::string albedo_map_name(int month);  // albedo_MM_494nm.dat, month 1 ... 12

// 360 reads of 180 values, one longitude row each (-179.5 first), latitudes south to north.
// Held row by row: value (lon_cell, lat_cell) at lon_cell * 180 + lat_cell.
std::vector<double> parse_albedo_map(std::string_view text, const std::string& file_name);

// Bilinear at the site: linear in latitude along every longitude row, then in longitude.
double site_albedo_of(const std::vector<double>& map, double site_lat, double site_lon);

// The month whose first day is the largest not above `reduced_day` (0 = January); a day that is
// not a number takes January.
int albedo_month(double reduced_day);

}  // namespace o3avk::site
