#pragma once
// Where the sun stands for a site at a measurement's time: its astronomical (geometric,
// unrefracted, geocentric) zenith angle and its azimuth.
//
// The algorithm is the low-accuracy solar coordinates of J. Meeus, "Astronomical Algorithms",
// 2nd ed. (1998), chapter 25: the sun's mean longitude and anomaly (25.1-25.3), the equation of
// the centre, the apparent longitude with its nutation and aberration terms, the obliquity of
// 22.2 corrected as 25.8 corrects it, the right ascension and declination (25.6, 25.7); with the
// Greenwich mean sidereal time of chapter 12 (12.4), made apparent by the same nutation term
// (Delta psi cos epsilon) to go with the apparent right ascension. Meeus gives the coordinates
// as good to 0.01 degree; that holds for the years 1900 ... 2100. Universal time is taken for
// dynamical time, since their difference there (about a minute now, a few by 2100) moves the
// sun by less than 0.003 degree; the parallax the site's place on the earth adds is under 0.003 degree. Further from
// 2000 the error grows with that time difference (0.04 degree per hour of it, and hours in
// antiquity) and with the series' truncation, and the angle is a guide only.

namespace o3avk::solar {

// The sun's apparent geocentric position, in degrees.
struct SunCoordinates {
  double declination = 0.0;           // -90 ... 90
  double right_ascension = 0.0;       // 0 ... 360
  double greenwich_hour_angle = 0.0;  // 0 ... 360, westward from the Greenwich meridian
};

// `datetime`: days since 2000-01-01 00:00 UT, proleptic Gregorian calendar.
SunCoordinates sun_coordinates(double datetime);

// The zenith angle, degrees in 0 ... 180, of the sun at `datetime` (as above) seen from
// `latitude` (degrees north, -90 ... 90) and `longitude` (degrees east, any number of turns).
// NaN where an argument is not a finite number or the latitude lies outside -90 ... 90 (and
// for a datetime so far from 2000 that the series overflow).
double solar_zenith_angle(double datetime, double latitude, double longitude);

// The azimuth, degrees in 0 ... 360 (360 itself excluded), of the sun at `datetime` seen from
// `latitude` and `longitude` (as above): clockwise from north, 90 east, 180 south, as the
// archives of ground-based stations give it. The same position as the zenith angle's, to
// 0.01 degree times 1 / sin(zenith angle): the direction is lost at the zenith itself (where it
// is 0). At a pole, whose north is no direction, it is the limit along the meridian of
// `longitude`. NaN where the zenith angle is.
double solar_azimuth_angle(double datetime, double latitude, double longitude);

}  // namespace o3avk::solar
