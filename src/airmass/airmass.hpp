#pragma once
// Where a zenith-sky measurement looks: the air mass whose ozone it sees. At twilight the sunlight
// reaching the instrument was scattered into the zenith at some altitude above the station after
// crossing the ozone layer on its way from the sun, so that each layer's ozone lies toward the sun,
// hundreds of kilometres away where the sun is low.
//
// Single scattering on straight rays on a sphere of radius earth_radius_km: light scattered into
// the zenith at altitude h_s above the station (scattering_altitude) came along the ray that runs
// from there toward the sun, in the vertical plane of the sun's azimuth A at the record's zenith
// angle theta. With p = (R + h_s) sin(theta), layer z's point lies at the central angle
// theta - asin(p / (R + z)) from the station for z >= h_s (where the ray crosses the layer on its
// way up); for z < h_s with theta > 90 degrees and R + z > p (the ray dips below the layer before
// it reaches the scattering point) at the ray's tangent point, theta - 90 degrees; otherwise at the
// station, whose vertical the light comes down. Refraction is left out: a ray trace moves the
// points by at most 5 km at h_s = 17 km and 12 km at 10 km. One h_s per record: a record whose time
// stands for a range of zenith angles is placed at its own.

#include <array>
#include <cmath>

#include "site/earth.hpp"
#include "tables/nodes.hpp"

namespace o3avk::airmass {

using site::earth_radius_km;

// The altitude (km above sea level) at which the frozen single-scattering table
// (scattering_table.hpp) puts the scattering into the zenith at `zenith` degrees and `wavelength`
// nm: linear between its nodes in both, constant beyond them.
double table_scattering_altitude(double zenith, double wavelength);

// A record's scattering altitude: `fixed` where it is a number, the table's otherwise; never below
// the station's ground + 0.5 km (`ground` km above sea level).
double scattering_altitude(double zenith, double wavelength, double ground, double fixed);

// Whether the straight ray from the scattering altitude toward a sun at `zenith` degrees clears the
// ground (the sphere): beyond about 97 degrees it does not, and the geometry has no air mass.
bool ray_clears_ground(double zenith, double scattering);

// The central angle, radians, from the station to the point of the layer at `z` km, for a sun at
// `zenith` degrees and light scattered at `scattering` km (the rule above).
double central_angle(double zenith, double scattering, double z);

struct Place {
  double latitude = NAN, longitude = NAN;  // degrees; the longitude in -180 ... 180
};

// Where one comes from `from` along the great circle of initial `azimuth` (degrees clockwise from
// north) after the central angle `angle` (radians): the destination formula.
Place destination(Place from, double azimuth, double angle);

// The sun of a record: its zenith angle and azimuth (degrees, the azimuth clockwise from north), and
// how fast the azimuth turns as the zenith angle changes (degrees per degree, at the record's time).
struct Sun {
  double zenith = NAN, azimuth = NAN, azimuth_rate = 0.0;
};

// What places a run's air masses: the run's wavelength (nm), the station's ground (km above sea
// level) and the fixed scattering altitude (km), NaN for the table's.
struct Geometry {
  double wavelength = NAN;
  double ground = 0.0;
  double fixed_scattering = NAN;
};

using Layers = std::array<double, tables::n_layers>;

// The air mass of one record. A layer without a kernel or an a priori (NaN), or below the ground,
// has no point; where no layer has a weight, or the sun's ray from the scattering altitude would
// meet the ground, nothing has a value (NaN).
struct AirMass {
  double scattering_altitude = NAN;  // km
  Layers latitude, longitude;        // each layer's point
  // The centre: along A at the mean of the layers' central angles weighted by A x_a dz over the
  // part of each layer above the ground (a negative weight counted as none).
  Place centre;
  double centre_distance_km = NAN;
  // The footprint: four corners, counter-clockwise from above (near right, far right, far left,
  // near left, looking toward the sun), of a band along A centred on the centre, as long as the 10
  // to 90 % range of the weight along the track (at least 2 km) and half as wide as the greater of
  // 50 km and half the sideways sweep of the centre while the zenith angle moves by 5 degrees (the
  // sun's azimuth moving as fast as azimuth_rate says, no more than a quarter turn either way).
  std::array<double, 4> corner_latitude, corner_longitude;
  double length_km = NAN, half_width_km = NAN;

  AirMass() {
    latitude.fill(NAN);
    longitude.fill(NAN);
    corner_latitude.fill(NAN);
    corner_longitude.fill(NAN);
  }
};

// The air mass of a record at `site` under `sun`, its kernel `avk` and a priori `apriori` (number
// density, molec/cm3) on the kernel's layers (tables::z_level).
AirMass air_mass(Place site, const Sun& sun, const Geometry& geometry, const Layers& avk, const Layers& apriori);

}  // namespace o3avk::airmass
