#include "site/earth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace o3avk::site {

double surface_distance_km(double lat1, double lon1, double lat2, double lon2) {
  constexpr double rad = std::numbers::pi / 180.0;
  const double dlat = (lat2 - lat1) * rad, dlon = (lon2 - lon1) * rad;
  const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  // A rounding above 1 between two antipodes.
  return 2.0 * harp_earth_radius_km * std::asin(std::min(1.0, std::sqrt(a)));
}

}  // namespace o3avk::site
