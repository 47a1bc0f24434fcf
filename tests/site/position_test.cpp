// The site's band at the band edges and clamps, and its longitude wrapped or clamped.

#include <gtest/gtest.h>

#include <limits>

#include "site/position.hpp"
#include "tables/bands.hpp"

namespace o3avk::site {
namespace {

using tables::avk_table_name;
using tables::prof_table_name;

// A band includes its lower edge but not its upper: -75.0001 is still in band 1, -75 opens band 2.
// The clamps are not symmetric: -85 itself is kept and only latitudes below it move to -84.99,
// while 85 already becomes 84.99 and so stays in band 17.
TEST(LocateSite, BandEdgesAndClamps) {
  const struct {
    double lat_given, site_lat;
    int band;
  } cases[] = {
      {-90, -84.99, 1},   {-85.001, -84.99, 1}, {-85, -85, 1},   {-75.0001, -75.0001, 1}, {-75, -75, 2},
      {0, 0, 9},          {4.999, 4.999, 9},    {5, 5, 10},      {74.99, 74.99, 16},      {75, 75, 17},
      {84.99, 84.99, 17}, {85, 84.99, 17},      {90, 84.99, 17},
  };
  for (const auto& c : cases) {
    const site::SitePosition site = site::locate_site(c.lat_given, 0.0);
    EXPECT_EQ(site.site_lat, c.site_lat) << c.lat_given;
    EXPECT_EQ(site.band_index, c.band) << c.lat_given;
    // Bands are 10 degrees wide and counted from 1 at -85, so band 9 must run from -5 to 5.
    EXPECT_EQ(site.lat_lo, -85.0 + 10 * (c.band - 1)) << c.lat_given;
    EXPECT_EQ(site.lat_hi, site.lat_lo + 10) << c.lat_given;
  }
  EXPECT_EQ(avk_table_name(1), "o3_avk_lat_01.dat");
  EXPECT_EQ(prof_table_name(18), "o3_prof_lat_18.dat");
}

// Under the wrap rule -190 turns to 170, already in range; clamped alone it stops at -179.5.
// Infinity ends at 179.5 under both.
TEST(LocateSite, LongitudeWrappedByWholeTurnsThenClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double given, wrapped, clamped;  // site_lon under each rule
  } lons[] = {
      {7.25, 7.25, 7.25},       {180, 179.5, 179.5},         {-180, -179.5, -179.5}, {179.5, 179.5, 179.5},
      {-179.5, -179.5, -179.5}, {348.1, 348.1 - 360, 179.5}, {540, -179.5, 179.5},   {-190, 170, -179.5},
      {720, 0, 179.5},          {-540, -179.5, -179.5},      {500, 140, 179.5},      {inf, 179.5, 179.5},
  };
  for (const auto& c : lons) {
    EXPECT_EQ(site::locate_site(45, c.given, site::LongitudeRule::wrap).site_lon, c.wrapped) << c.given;
    EXPECT_EQ(site::locate_site(45, c.given, site::LongitudeRule::clamp).site_lon, c.clamped) << c.given;
  }
  EXPECT_EQ(site::wrap_longitude(348.1), 348.1 - 360);  // 11.9 W, up to the rounding of 348.1 itself
  EXPECT_NEAR(site::wrap_longitude(348.1), -11.9, 1e-12);
  // 540 comes out as -180, whereas 180 is in range and keeps its sign, so their wrapped sites
  // above lie at -179.5 and 179.5.
  EXPECT_EQ(site::wrap_longitude(540), -180);
  EXPECT_EQ(site::wrap_longitude(180), 180);
}

}  // namespace
}  // namespace o3avk::site
