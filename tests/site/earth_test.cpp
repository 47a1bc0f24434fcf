// Distances on the earth, against those harpcollocate's point_distance gives for the same places
// (HARP 1.16, as it prints them: eight significant digits).

#include <gtest/gtest.h>

#include "site/earth.hpp"

namespace o3avk::site {
namespace {

TEST(Earth, SurfaceDistanceIsHarpsPointDistance) {
  const struct {
    const char* name;
    double lat1, lon1, lat2, lon2;
    double harp_km;  // harpcollocate's point_distance [km]
    double printed;  // half a unit of its last printed digit
  } cases[] = {
      {"a quarter of the equator", 0, 0, 0, 90, 10007.543, 5e-4},
      {"a degree of latitude", 45, 7, 46, 7, 111.19493, 5e-6},
      {"a degree of longitude across 180 degrees at 78.9 N", 78.9, 179.5, 78.9, -179.5, 21.407204, 5e-7},
      {"Nashville to Los Angeles", 36.12, -86.67, 33.94, -118.40, 2886.4444, 5e-5},
      {"McMurdo to Ny-Alesund", -77.85, 166.67, 78.9, 11.9, 19442.68, 5e-3},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(surface_distance_km(c.lat1, c.lon1, c.lat2, c.lon2), c.harp_km, c.printed) << c.name;
    EXPECT_EQ(surface_distance_km(c.lat1, c.lon1, c.lat2, c.lon2), surface_distance_km(c.lat2, c.lon2, c.lat1, c.lon1))
        << c.name;
  }
  EXPECT_EQ(surface_distance_km(45.5, 7.25, 45.5, 7.25), 0.0);
}

}  // namespace
}  // namespace o3avk::site
