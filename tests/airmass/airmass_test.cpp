// The air mass of a twilight measurement: the scattering altitude the table gives, each layer's
// point and whole air masses against what tests/support/airmass_reference.py worked out from
// vectors (tests/fixtures/airmass_points.txt), and the footprint's corners turning
// counter-clockwise wherever the sun stands.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "airmass/airmass.hpp"
#include "airmass/scattering_table.hpp"
#include "fixture_table.hpp"
#include "support.hpp"

namespace o3avk::airmass {
namespace {

using testing::FixtureRow;

Layers layers_of(const FixtureRow& row, std::size_t field) {
  const std::vector<double> v = row.numbers(field);
  Layers out{};
  EXPECT_EQ(v.size(), out.size()) << row.where;
  for (std::size_t j = 0; j < out.size() && j < v.size(); ++j) out[j] = v[j];
  return out;
}

// How a polygon turns seen from above: the sum over its edges of the cross products of their ends
// (unit vectors), along the outward direction at its middle; positive counter-clockwise. (Valid
// for polygons that cover less than a hemisphere, across the date line and a pole too.)
double turning(const std::array<double, 4>& lat, const std::array<double, 4>& lon) {
  double v[4][3], middle[3] = {0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const double a = lat[k] * M_PI / 180, b = lon[k] * M_PI / 180;
    v[k][0] = std::cos(a) * std::cos(b);
    v[k][1] = std::cos(a) * std::sin(b);
    v[k][2] = std::sin(a);
    for (int i = 0; i < 3; ++i) middle[i] += v[k][i];
  }
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) {
    const double* p = v[k];
    const double* q = v[(k + 1) % 4];
    sum += (p[1] * q[2] - p[2] * q[1]) * middle[0] + (p[2] * q[0] - p[0] * q[2]) * middle[1] +
           (p[0] * q[1] - p[1] * q[0]) * middle[2];
  }
  return sum;
}

TEST(AirMass, WorkedPointsAtSunriseAndSunset) {
  // 45.5 N and 78.9 N, zenith angles 88 to 94, morning and evening: the table's scattering
  // altitude, the layer's distance from the station and its point.
  const std::vector<FixtureRow> rows = testing::fixture_rows("airmass_points.txt", 11);
  ASSERT_EQ(rows.size(), 2u * 7u * 2u * 10u);
  for (const FixtureRow& r : rows) {
    const Place site{r.number(2), r.number(3)};
    const double zenith = r.number(4), azimuth = r.number(5), z = r.number(7);
    const double scattering = scattering_altitude(zenith, 494.0, 0.0, NAN);
    EXPECT_NEAR(scattering, r.number(6), 1e-12) << r.where;
    const double angle = central_angle(zenith, scattering, z);
    EXPECT_NEAR(angle * earth_radius_km, r.number(8), 1e-6) << r.where;
    const Place p = destination(site, azimuth, angle);
    EXPECT_NEAR(p.latitude, r.number(9), 1e-9) << r.where;
    EXPECT_NEAR(p.longitude, r.number(10), 1e-9) << r.where;
  }
}

TEST(AirMass, WholeAirMassesOfFrozenKernels) {
  // Sunrise and sunset at both sites, a mountain station, a sun whose azimuth swings fast (the
  // footprint wider than 50 km) and one high at noon (the air mass a few km off the station).
  const std::vector<FixtureRow> rows = testing::fixture_rows("airmass_masses.txt", 16);
  ASSERT_EQ(rows.size(), 5u);
  for (const FixtureRow& r : rows) {
    const Place site{r.number(1), r.number(2)};
    const Sun sun{r.number(3), r.number(4), r.number(5)};
    const Geometry geometry{494.0, r.number(6), NAN};
    const AirMass m = air_mass(site, sun, geometry, layers_of(r, 7), layers_of(r, 8));
    EXPECT_NEAR(m.scattering_altitude, r.number(9), 1e-12) << r.where;
    EXPECT_NEAR(m.centre_distance_km, r.number(10), 1e-6) << r.where;
    EXPECT_NEAR(m.centre.latitude, r.number(11), 1e-9) << r.where;
    EXPECT_NEAR(m.centre.longitude, r.number(12), 1e-9) << r.where;
    EXPECT_NEAR(m.length_km, r.number(13), 1e-6) << r.where;
    EXPECT_NEAR(m.half_width_km, r.number(14), 1e-6) << r.where;
    const std::vector<double> corners = r.numbers(15);
    ASSERT_EQ(corners.size(), 8u) << r.where;
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(m.corner_latitude[k], corners[2 * k], 1e-9) << r.where << " corner " << k;
      EXPECT_NEAR(m.corner_longitude[k], corners[2 * k + 1], 1e-9) << r.where << " corner " << k;
    }
    // Below the mountain station's ground no layer has a point.
    for (std::size_t j = 0; j < m.latitude.size(); ++j)
      EXPECT_EQ(std::isnan(m.latitude[j]), tables::z_level[j + 1] <= geometry.ground) << r.where << " layer " << j;
  }
}

TEST(AirMass, FootprintsTurnCounterClockwise) {
  // Wherever the sun stands, at any latitude and across the date line.
  Layers avk, apriori;
  for (std::size_t j = 0; j < avk.size(); ++j) {
    avk[j] = 1.0;
    apriori[j] = std::exp(-std::pow((tables::z_mid[j] - 22.0) / 6.0, 2));
  }
  for (const double lat : {-77.85, -30.0, 0.0, 45.5, 78.9, 89.0})
    for (const double lon : {-179.9, 7.25, 179.9})
      for (double azimuth = 0.0; azimuth < 360.0; azimuth += 22.5)
        for (const double zenith : {40.0, 88.0, 92.0, 95.0}) {
          const AirMass m = air_mass({lat, lon}, {zenith, azimuth, 2.0}, {494.0, 0.0, NAN}, avk, apriori);
          EXPECT_GT(turning(m.corner_latitude, m.corner_longitude), 0.0)
              << lat << " N " << lon << " E, azimuth " << azimuth << ", zenith angle " << zenith;
          EXPECT_GE(m.half_width_km, 50.0);
        }
}

TEST(AirMass, TheScatteringAltitudeAndWhereThereIsNoAirMass) {
  // The table's nodes as they stand, constant beyond them; never below the ground + 0.5 km; a
  // fixed altitude as given above that.
  EXPECT_EQ(table_scattering_altitude(90.0, 440.0), table_altitudes[0][10]);
  EXPECT_EQ(table_scattering_altitude(70.0, 400.0), table_altitudes[0][0]);
  EXPECT_EQ(table_scattering_altitude(120.0, 600.0), table_altitudes.back().back());
  EXPECT_NEAR(table_scattering_altitude(90.5, 450.0),
              (table_altitudes[0][10] + table_altitudes[0][11] + table_altitudes[1][10] + table_altitudes[1][11]) / 4,
              1e-12);
  EXPECT_EQ(scattering_altitude(60.0, 494.0, 8.848, NAN), 8.848 + 0.5);  // the table says 7.37 km
  EXPECT_EQ(scattering_altitude(90.0, 494.0, 0.0, 20.0), 20.0);
  EXPECT_EQ(scattering_altitude(90.0, 494.0, 3.58, 2.0), 3.58 + 0.5);

  Layers avk, apriori, none;
  avk.fill(1.0);
  apriori.fill(1e12);
  none.fill(NAN);
  const Place site{45.5, 7.25};
  const Geometry geometry{494.0, 0.0, NAN};
  // Beyond about 97 degrees the ray from the scattering altitude meets the ground: no air mass.
  EXPECT_TRUE(ray_clears_ground(96.0, table_scattering_altitude(96.0, 494.0)));
  EXPECT_FALSE(ray_clears_ground(98.0, table_scattering_altitude(98.0, 494.0)));
  EXPECT_FALSE(std::isnan(air_mass(site, {96.0, 90.0, 1.0}, geometry, avk, apriori).centre.latitude));
  for (const AirMass& m : {air_mass(site, {98.0, 90.0, 1.0}, geometry, avk, apriori),
                           air_mass(site, {90.0, 90.0, 1.0}, geometry, none, apriori),
                           air_mass(site, {90.0, 90.0, 1.0}, geometry, avk, none)}) {
    EXPECT_TRUE(std::isnan(m.scattering_altitude) && std::isnan(m.centre.latitude) && std::isnan(m.latitude[30]) &&
                std::isnan(m.corner_longitude[2]));
  }
  // A layer without a kernel has no point and no weight; the others keep theirs.
  Layers partial = avk;
  partial[40] = NAN;
  const AirMass m = air_mass(site, {90.0, 90.0, 1.0}, geometry, partial, apriori);
  EXPECT_TRUE(std::isnan(m.latitude[40]));
  EXPECT_FALSE(std::isnan(m.latitude[41]) || std::isnan(m.centre.latitude));
}

TEST(AirMass, TheReadmesTableIsTheTables) {
  // The README's scattering altitudes at 494 nm, as the table gives them to 0.01 km.
  std::istringstream readme(testing::read_file(std::string(O3AVK_SOURCE_DIR) + "/README.md"));
  std::vector<double> zenith, altitude;
  for (std::string line; std::getline(readme, line);) {
    std::vector<double>* into = line.rfind("| θ |", 0) == 0         ? &zenith
                                : line.rfind("| h_s, km |", 0) == 0 ? &altitude
                                                                    : nullptr;
    if (into == nullptr) continue;
    std::istringstream cells(line.substr(line.find('|', 1) + 1));
    for (std::string cell; std::getline(cells, cell, '|');)
      if (cell.find_first_of("0123456789") != std::string::npos) into->push_back(std::stod(cell));
  }
  ASSERT_EQ(zenith.size(), altitude.size());
  ASSERT_GE(zenith.size(), 10u);
  for (std::size_t k = 0; k < zenith.size(); ++k)
    EXPECT_NEAR(altitude[k], table_scattering_altitude(zenith[k], 494.0), 0.005 + 1e-12) << zenith[k];
}

}  // namespace
}  // namespace o3avk::airmass
