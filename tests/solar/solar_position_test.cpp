// The sun's coordinates, zenith angle and azimuth against published examples and worked-out
// geometry.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/measurement_list.hpp"
#include "solar/solar_position.hpp"

namespace o3avk::solar {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The product's datetime of a day of the year at a universal time.
double at(double year, double day, double hours) { return input::datetime_of(year, day + hours / 24.0); }

// The obliquity of date in 2024: the mean 23.4362 degrees of 2024.5 and 9.0" of nutation, with
// the Moon's node at 12 degrees. At a solstice the declination is this, at an equinox 0.
constexpr double obliquity_2024 = 23.4387;

enum Quantity { declination, right_ascension, greenwich_hour_angle, sidereal_time, equation_of_time };

double quantity(Quantity q, const SunCoordinates& sun, double datetime) {
  switch (q) {
    case declination: return sun.declination;
    case right_ascension: return sun.right_ascension;
    case greenwich_hour_angle: return sun.greenwich_hour_angle;
    case sidereal_time: return std::fmod(sun.greenwich_hour_angle + sun.right_ascension, 360.0);
    case equation_of_time: {
      // The true sun's hour angle less the mean sun's, which is 180 degrees at 0 h UT.
      const double mean_sun = 360.0 * (datetime - std::floor(datetime)) + 180.0;
      return std::fmod(sun.greenwich_hour_angle - mean_sun + 540.0, 360.0) - 180.0;
    }
  }
  return nan;
}

TEST(SolarCoordinates, PublishedExamples) {
  // Meeus's example 25.a is worked out with this very method and printed to 5 decimals. Example
  // 12.a's apparent sidereal time takes the full nutation, of which the one term here leaves out
  // up to 2" (0.0005 degree). Example 28.a's equation of time, and the SPA paper's example
  // (Reda & Andreas 2004: 2003-10-17 19:30:30 UT; its hour angle is the local one at
  // 105.1786 W), come from the full planetary theory: the 0.01 degree this method promises.
  const struct {
    double year, day, hours;
    Quantity q;
    double expected, tolerance;
  } cases[] = {
      {1992, 287, 0.0, declination, -7.78507, 1e-5},  // 1992 October 13.0
      {1992, 287, 0.0, right_ascension, 198.38083, 1e-5},
      {1992, 287, 0.0, equation_of_time, (13.0 + 42.6 / 60.0) / 4.0, 0.01},  // 13 min 42.6 s
      {1987, 100, 0.0, sidereal_time, (13.0 + 10.0 / 60.0 + 46.1351 / 3600.0) * 15.0,
       0.0005},  // 1987 April 10, 13h10m46.1351s
      {2003, 290, 19.5 + 0.5 / 60.0, declination, -9.31434, 0.01},
      {2003, 290, 19.5 + 0.5 / 60.0, right_ascension, 202.22741, 0.01},
      {2003, 290, 19.5 + 0.5 / 60.0, greenwich_hour_angle, 11.105900 + 105.1786, 0.01},
      {2003, 290, 19.5 + 0.5 / 60.0, sidereal_time, 318.5119, 0.01},
  };
  for (const auto& c : cases) {
    const double t = at(c.year, c.day, c.hours);
    EXPECT_NEAR(quantity(c.q, sun_coordinates(t), t), c.expected, c.tolerance)
        << c.year << " day " << c.day << " quantity " << c.q;
  }
}

TEST(SolarZenithAngle, PublishedAndWorkedOutCases) {
  // The SPA paper's example: the topocentric elevation without refraction 39.872046 degrees,
  // 0.002 degree of parallax from the geocentric angle. At a pole the zenith angle is 90 degrees
  // less the declination at every longitude and hour; the 2024 equinoxes and solstices (UT to
  // the minute, in which the declination moves less than 0.0003 degree) set the declination.
  const struct {
    double year, day, hours, latitude, longitude, expected;
  } cases[] = {
      {2003, 290, 19.5 + 0.5 / 60.0, 39.742476, -105.1786, 90.0 - 39.872046},
      {2024, 80, 3.1, 90.0, 0.0, 90.0},  // 20 March 03:06
      {2024, 80, 3.1, -90.0, -123.4, 90.0},
      {2024, 266, 12.0 + 44.0 / 60.0, 90.0, 200.0, 90.0},     // 22 September 12:44
      {2024, 172, 20.85, 90.0, 45.0, 90.0 - obliquity_2024},  // 20 June 20:51
      {2024, 172, 20.85, -90.0, -45.0, 90.0 + obliquity_2024},
      {2024, 356, 9.35, 90.0, 0.0, 90.0 + obliquity_2024},  // 21 December 09:21
      {2024, 356, 9.35, -90.0, 170.0, 90.0 - obliquity_2024},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(solar_zenith_angle(at(c.year, c.day, c.hours), c.latitude, c.longitude), c.expected, 0.01)
        << c.year << " day " << c.day << " at " << c.latitude << ", " << c.longitude;
}

TEST(SolarZenithAngle, NoonAndMidnightOnASolsticeDay) {
  // Over the day around a solstice the declination stays within 0.001 degree of the obliquity,
  // so that the sun culminates at |latitude - declination| from the zenith and stands at
  // 180 - |latitude + declination| at local midnight, below the horizon all day at 78.9 N in
  // December. It culminates at 12 h UT less the longitude's hours and the equation of time
  // (-1.6 min on 20 June, +2.0 min on 21 December), within the minute. Sampled every second, so
  // that the sampling's error is below 1e-5 degree (0.002 degree at the subsolar latitude).
  const struct {
    double day, solstice_hours, latitude, longitude, noon, midnight, noon_hours;
  } cases[] = {
      {172, 20.85, 45.0, 0.0, 45.0 - obliquity_2024, 180.0 - 45.0 - obliquity_2024, 12.0 + 1.6 / 60.0},
      {172, 20.85, 45.0, -90.0, 45.0 - obliquity_2024, 180.0 - 45.0 - obliquity_2024, 18.0 + 1.6 / 60.0},
      {172, 20.85, 45.0, 270.0, 45.0 - obliquity_2024, 180.0 - 45.0 - obliquity_2024, 18.0 + 1.6 / 60.0},
      {172, 20.85, -45.0, 0.0, 45.0 + obliquity_2024, 180.0 - 45.0 + obliquity_2024, 12.0 + 1.6 / 60.0},
      {172, 20.85, 23.44, 0.0, 23.44 - obliquity_2024, 180.0 - 23.44 - obliquity_2024, 12.0 + 1.6 / 60.0},
      {356, 9.35, 78.9, 11.9, 78.9 + obliquity_2024, 180.0 - 78.9 + obliquity_2024, 12.0 - 11.9 / 15.0 - 2.0 / 60.0},
  };
  for (const auto& c : cases) {
    double lowest = inf, highest = -inf, lowest_hours = nan;
    for (int s = -43200; s <= 43200; ++s) {
      const double hours = c.solstice_hours + s / 3600.0;
      const double z = solar_zenith_angle(at(2024, c.day, hours), c.latitude, c.longitude);
      if (z < lowest) lowest = z, lowest_hours = hours;
      highest = std::fmax(highest, z);
    }
    SCOPED_TRACE(testing::Message() << "day " << c.day << " at " << c.latitude << ", " << c.longitude);
    EXPECT_NEAR(lowest, c.noon, 0.01);
    EXPECT_NEAR(highest, c.midnight, 0.01);
    EXPECT_NEAR(std::fmod(lowest_hours + 24.0, 24.0), c.noon_hours, 1.0 / 60.0);
  }
}

TEST(SolarZenithAngle, TurnsOfLongitudeAndArgumentsThatAreNoNumbers) {
  const double t = at(2003, 290, 19.5 + 0.5 / 60.0);
  for (const double lon : {-105.1786, 0.0, 179.99})
    for (const double turns : {-1.0, 1.0, 3.0})
      EXPECT_NEAR(solar_zenith_angle(t, 39.742476, lon + 360.0 * turns), solar_zenith_angle(t, 39.742476, lon), 1e-9)
          << lon << " " << turns;
  const struct {
    double datetime, latitude, longitude;
  } cases[] = {
      {nan, 45.0, 0.0}, {inf, 45.0, 0.0}, {-inf, 45.0, 0.0}, {t, nan, 0.0},   {t, 90.5, 0.0},
      {t, -inf, 0.0},   {t, 45.0, nan},   {t, 45.0, inf},    {t, 45.0, -inf},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(std::isnan(solar_zenith_angle(c.datetime, c.latitude, c.longitude)))
        << c.datetime << " " << c.latitude << " " << c.longitude;
}

TEST(SolarAzimuthAngle, PublishedAndWorkedOutCases) {
  // The SPA paper's example (Reda & Andreas 2004, NREL/TP-560-34302, table A5.2): the
  // topocentric azimuth 194.340241 degrees, eastward from north, at 2003-10-17 19:30:30 UT,
  // 39.742476 N 105.1786 W; the parallax moves it by less than 0.001 degree.
  EXPECT_NEAR(solar_azimuth_angle(at(2003, 290, 19.5 + 0.5 / 60.0), 39.742476, -105.1786), 194.340241, 0.01);

  // Worked-out geometry. At the 2024 March equinox (20 March 03:06 UT) the declination is 0, so
  // that on the equator the sun stands due north or south of the zenith only at noon and rises
  // due east and sets due west: at the longitudes where it is on the horizon, 90 and 270.
  const double equinox = at(2024, 80, 3.1);
  const double gha = sun_coordinates(equinox).greenwich_hour_angle;  // the hour angle at Greenwich
  const struct {
    double latitude, longitude, zenith, azimuth;
  } cases[] = {
      {0.0, -gha - 90.0, 90.0, 90.0},    // the local hour angle -90: rising
      {0.0, -gha + 90.0, 90.0, 270.0},   // +90: setting
      {30.0, -gha, 30.0, 180.0},         // noon at 30 N: due south, 30 degrees from the zenith
      {-30.0, -gha, 30.0, 0.0},          // and at 30 S due north
      {60.0, -gha + 180.0, 120.0, 0.0},  // midnight at 60 N: due north, 30 below the horizon
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude);
    EXPECT_NEAR(solar_zenith_angle(equinox, c.latitude, c.longitude), c.zenith, 0.001);
    const double a = solar_azimuth_angle(equinox, c.latitude, c.longitude);
    EXPECT_NEAR(std::fmod(a - c.azimuth + 540.0, 360.0) - 180.0, 0.0, 0.001);
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 360.0);
  }

  // Over a day at 45.5 N 7.25 E in June the azimuth turns clockwise through every direction
  // but north (the sun never reaches it there): it rises past 60, culminates due south at the
  // lowest zenith angle, and sets before 300; every value in 0 ... 360.
  double lowest = 180.0, at_noon = -1.0;
  for (int minute = 0; minute < 1440; ++minute) {
    const double t = at(2020, 173, minute / 60.0);
    const double a = solar_azimuth_angle(t, 45.5, 7.25), z = solar_zenith_angle(t, 45.5, 7.25);
    ASSERT_GE(a, 0.0);
    ASSERT_LT(a, 360.0);
    if (z < 90.0) {
      EXPECT_GT(a, 45.0) << minute;
      EXPECT_LT(a, 315.0) << minute;
    }
    if (z < lowest) lowest = z, at_noon = a;
  }
  EXPECT_NEAR(at_noon, 180.0, 0.3);  // within the minute: the azimuth turns 0.6 degree a minute there
}

TEST(SolarAzimuthAngle, TurnsOfLongitudeAndArgumentsThatAreNoNumbers) {
  const double t = at(2003, 290, 19.5 + 0.5 / 60.0);
  for (const double turns : {-2.0, 1.0, 3.0})
    EXPECT_NEAR(solar_azimuth_angle(t, 39.742476, -105.1786 + 360.0 * turns),
                solar_azimuth_angle(t, 39.742476, -105.1786), 1e-9)
        << turns;
  for (const double latitude : {nan, 90.5, -inf})
    EXPECT_TRUE(std::isnan(solar_azimuth_angle(t, latitude, 0.0))) << latitude;
  EXPECT_TRUE(std::isnan(solar_azimuth_angle(nan, 45.0, 0.0)));
  EXPECT_TRUE(std::isnan(solar_azimuth_angle(t, 45.0, inf)));
}

}  // namespace
}  // namespace o3avk::solar
