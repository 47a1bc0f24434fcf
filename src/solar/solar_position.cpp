#include "solar/solar_position.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace o3avk::solar {
namespace {

constexpr double radians_per_degree = std::numbers::pi / 180.0;

double sin_deg(double x) { return std::sin(x * radians_per_degree); }
double cos_deg(double x) { return std::cos(x * radians_per_degree); }

// An angle brought into 0 ... 360 degrees.
double in_turn(double x) {
  const double r = std::fmod(x, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

}  // namespace

SunCoordinates sun_coordinates(double datetime) {
  // Days and Julian centuries from J2000.0, 2000-01-01 12:00.
  const double d = datetime - 0.5;
  const double t = d / 36525.0;

  const double mean_longitude = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
  const double mean_anomaly = 357.52911 + 35999.05029 * t - 0.0001537 * t * t;
  const double centre = (1.914602 - 0.004817 * t - 0.000014 * t * t) * sin_deg(mean_anomaly) +
                        (0.019993 - 0.000101 * t) * sin_deg(2.0 * mean_anomaly) +
                        0.000289 * sin_deg(3.0 * mean_anomaly);
  // The nutation in longitude, its leading term only: the one of the Moon's node.
  const double node = 125.04 - 1934.136 * t;
  const double nutation = -0.00478 * sin_deg(node);
  const double longitude = mean_longitude + centre - 0.00569 + nutation;  // 0.00569: aberration

  const double mean_obliquity = 23.0 + (26.0 + (21.448 - (46.8150 + (0.00059 - 0.001813 * t) * t) * t) / 60.0) / 60.0;
  const double obliquity = mean_obliquity + 0.00256 * cos_deg(node);

  SunCoordinates sun;
  const double lambda = longitude * radians_per_degree;
  const double eps = obliquity * radians_per_degree;
  sun.right_ascension = in_turn(std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda)) / radians_per_degree);
  sun.declination = std::asin(std::sin(eps) * std::sin(lambda)) / radians_per_degree;
  const double mean_sidereal = 280.46061837 + 360.98564736629 * d + (0.000387933 - t / 38710000.0) * t * t;
  const double sidereal = mean_sidereal + nutation * std::cos(eps);
  sun.greenwich_hour_angle = in_turn(sidereal - sun.right_ascension);
  return sun;
}

namespace {

// The sun's direction in the site's frame: up, north, east (unit length); NaN where an argument
// is no number or the latitude lies outside -90 ... 90.
struct Direction {
  double up, north, east;
};

Direction direction(double datetime, double latitude, double longitude) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (!std::isfinite(datetime) || !std::isfinite(longitude) || !(std::fabs(latitude) <= 90.0)) return {nan, nan, nan};
  const SunCoordinates sun = sun_coordinates(datetime);
  const double hour_angle = sun.greenwich_hour_angle + longitude;
  const double sin_lat = sin_deg(latitude), cos_lat = cos_deg(latitude);
  const double sin_dec = sin_deg(sun.declination), cos_dec = cos_deg(sun.declination);
  return {sin_lat * sin_dec + cos_lat * cos_dec * cos_deg(hour_angle),
          cos_lat * sin_dec - sin_lat * cos_dec * cos_deg(hour_angle), -cos_dec * sin_deg(hour_angle)};
}

}  // namespace

double solar_zenith_angle(double datetime, double latitude, double longitude) {
  // The angle from the two parts keeps its precision near the zenith and the nadir, where an
  // arccosine loses it.
  const Direction d = direction(datetime, latitude, longitude);
  return std::atan2(std::hypot(d.north, d.east), d.up) / radians_per_degree;
}

double solar_azimuth_angle(double datetime, double latitude, double longitude) {
  const Direction d = direction(datetime, latitude, longitude);
  if (std::isnan(d.up)) return d.up;
  const double azimuth = in_turn(std::atan2(d.east, d.north) / radians_per_degree);
  return azimuth < 360.0 ? azimuth : 0.0;  // -1e-17 turned into the turn is 360 once rounded
}

}  // namespace o3avk::solar
