#include "airmass/airmass.hpp"

#include <algorithm>
#include <cstddef>
#include <numbers>

#include "airmass/scattering_table.hpp"

namespace o3avk::airmass {

namespace {

constexpr double radians_per_degree = std::numbers::pi / 180.0;

// Where `x` lies among `nodes` (rising): the node below and the weight of the one above; constant
// beyond the ends.
template <std::size_t N>
std::pair<std::size_t, double> bracket(const std::array<double, N>& nodes, double x) {
  if (!(x > nodes.front())) return {0, 0.0};
  if (!(x < nodes.back())) return {N - 2, 1.0};
  std::size_t i = 0;
  while (x >= nodes[i + 1]) ++i;
  return {i, (x - nodes[i]) / (nodes[i + 1] - nodes[i])};
}

struct Vector {
  double x, y, z;
};
Vector operator*(double a, Vector v) { return {a * v.x, a * v.y, a * v.z}; }
Vector operator+(Vector a, Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector cross(Vector a, Vector b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

Vector unit_vector(Place p) {
  const double lat = p.latitude * radians_per_degree, lon = p.longitude * radians_per_degree;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

Place place_of(Vector v) {
  return {std::atan2(v.z, std::hypot(v.x, v.y)) / radians_per_degree, std::atan2(v.y, v.x) / radians_per_degree};
}

// The weights of the layers (A x_a dz above the ground, none where negative or not a number).
Layers weights(const Layers& avk, const Layers& apriori, double ground) {
  Layers w{};
  for (std::size_t j = 0; j < w.size(); ++j) {
    const double above = std::max(0.0, tables::z_level[j + 1] - std::max(tables::z_level[j], ground));
    const double v = avk[j] * apriori[j] * above;
    w[j] = v > 0.0 ? v : 0.0;  // NaN too
  }
  return w;
}

// The weighted mean central angle of the layers for a sun at `zenith`, or NaN where the ray does
// not clear the ground; the layers' angles in `angles` where given.
double centre_angle(double zenith, const Geometry& g, const Layers& w, double total, Layers* angles = nullptr) {
  const double scattering = scattering_altitude(zenith, g.wavelength, g.ground, g.fixed_scattering);
  if (!ray_clears_ground(zenith, scattering)) return NAN;
  double sum = 0.0;
  for (std::size_t j = 0; j < w.size(); ++j) {
    const double a = central_angle(zenith, scattering, tables::z_mid[j]);
    if (angles != nullptr) (*angles)[j] = a;
    sum += w[j] * a;
  }
  return sum / total;
}

}  // namespace

double table_scattering_altitude(double zenith, double wavelength) {
  if (std::isnan(zenith) || std::isnan(wavelength)) return NAN;
  const auto [i, fi] = bracket(table_zenith_angles, zenith);
  const auto [k, fk] = bracket(table_wavelengths, wavelength);
  auto at = [&, i = i, fi = fi](std::size_t row) {
    return table_altitudes[row][i] + fi * (table_altitudes[row][i + 1] - table_altitudes[row][i]);
  };
  return at(k) + fk * (at(k + 1) - at(k));
}

double scattering_altitude(double zenith, double wavelength, double ground, double fixed) {
  const double h = std::isnan(fixed) ? table_scattering_altitude(zenith, wavelength) : fixed;
  return std::max(h, ground + 0.5);
}

bool ray_clears_ground(double zenith, double scattering) {
  if (!std::isfinite(zenith) || !std::isfinite(scattering)) return false;
  return zenith <= 90.0 || (earth_radius_km + scattering) * std::sin(zenith * radians_per_degree) >= earth_radius_km;
}

double central_angle(double zenith, double scattering, double z) {
  const double theta = zenith * radians_per_degree;
  const double p = (earth_radius_km + scattering) * std::sin(theta);
  if (z >= scattering) return theta - std::asin(std::min(1.0, p / (earth_radius_km + z)));
  if (zenith > 90.0 && earth_radius_km + z > p) return theta - std::numbers::pi / 2;
  return 0.0;
}

namespace {

// The destination formula along one great circle, the sines and cosines of its start and bearing
// taken once for all the points along it.
class Track {
 public:
  Track(Place from, double azimuth)
      : from_(from),
        lon_(from.longitude * radians_per_degree),
        sin_lat_(std::sin(from.latitude * radians_per_degree)),
        cos_lat_(std::cos(from.latitude * radians_per_degree)),
        sin_a_(std::sin(azimuth * radians_per_degree)),
        cos_a_(std::cos(azimuth * radians_per_degree)) {}
  Place at(double angle) const {
    if (angle == 0.0) return from_;  // the station itself, not its place through asin(sin(latitude))
    const double sin_d = std::sin(angle), cos_d = std::cos(angle);
    const double sin_to = std::clamp(sin_lat_ * cos_d + cos_lat_ * sin_d * cos_a_, -1.0, 1.0);
    double lon = (lon_ + std::atan2(sin_a_ * sin_d * cos_lat_, cos_d - sin_lat_ * sin_to)) / radians_per_degree;
    if (lon > 180.0) lon -= 360.0;  // from a site's -180 ... 180 less than half a turn away
    if (lon < -180.0) lon += 360.0;
    return {std::asin(sin_to) / radians_per_degree, lon};
  }

 private:
  Place from_;
  double lon_, sin_lat_, cos_lat_, sin_a_, cos_a_;
};

}  // namespace

Place destination(Place from, double azimuth, double angle) { return Track(from, azimuth).at(angle); }

AirMass air_mass(Place site, const Sun& sun, const Geometry& geometry, const Layers& avk, const Layers& apriori) {
  AirMass out;
  const Layers w = weights(avk, apriori, geometry.ground);
  double total = 0.0;
  for (double v : w) total += v;
  const double scattering =
      scattering_altitude(sun.zenith, geometry.wavelength, geometry.ground, geometry.fixed_scattering);
  if (!(total > 0.0) || !std::isfinite(sun.azimuth) || !ray_clears_ground(sun.zenith, scattering)) return out;
  Layers angles{};
  const double centre = centre_angle(sun.zenith, geometry, w, total, &angles);
  out.scattering_altitude = scattering;
  const Track toward_sun(site, sun.azimuth);
  Place p;
  double at = NAN;  // the angle of p: the layers below the scattering altitude share theirs
  for (std::size_t j = 0; j < w.size(); ++j) {
    if (std::isnan(avk[j]) || std::isnan(apriori[j]) || tables::z_level[j + 1] <= geometry.ground) continue;
    if (angles[j] != at) p = toward_sun.at(at = angles[j]);
    out.latitude[j] = p.latitude;
    out.longitude[j] = p.longitude;
  }
  out.centre = toward_sun.at(centre);
  out.centre_distance_km = centre * earth_radius_km;

  // The 10 and 90 % points of the weight along the track.
  std::array<std::size_t, tables::n_layers> order{};
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return angles[a] < angles[b]; });
  double near = NAN, far = NAN, cumulative = 0.0;
  for (std::size_t j : order) {
    cumulative += w[j];
    if (std::isnan(near) && cumulative / total >= 0.1) near = angles[j];
    if (std::isnan(far) && cumulative / total >= 0.9) far = angles[j];
  }
  out.length_km = std::max((far - near) * earth_radius_km, 2.0);

  // The centre's sideways sweep while the zenith angle moves by 5 degrees.
  double offsets[2];
  int found = 0;
  for (const double sign : {-1.0, 1.0}) {
    const double c = centre_angle(sun.zenith + 2.5 * sign, geometry, w, total);
    if (std::isnan(c)) continue;
    const double swing = std::clamp(sign * 2.5 * sun.azimuth_rate, -90.0, 90.0) * radians_per_degree;
    offsets[found++] = std::asin(std::sin(c) * std::sin(swing)) * earth_radius_km;
  }
  const double sweep = found == 2 ? std::fabs(offsets[1] - offsets[0]) : found == 1 ? 2 * std::fabs(offsets[0]) : 0.0;
  out.half_width_km = std::max(50.0, sweep / 2);

  // The corners: along the track's great circle, then across it.
  const double lat = site.latitude * radians_per_degree, lon = site.longitude * radians_per_degree;
  const double a = sun.azimuth * radians_per_degree;
  const Vector up = unit_vector(site);
  const Vector north = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
  const Vector east = {-std::sin(lon), std::cos(lon), 0.0};
  const Vector track = std::cos(a) * north + std::sin(a) * east;
  const Vector left = cross(up, track);
  const double half = out.length_km / 2 / earth_radius_km, across = out.half_width_km / earth_radius_km;
  const double along[4] = {centre - half, centre + half, centre + half, centre - half};
  const double side[4] = {-1.0, -1.0, 1.0, 1.0};  // right, right, left, left
  for (int k = 0; k < 4; ++k) {
    const Vector on_track = std::cos(along[k]) * up + std::sin(along[k]) * track;
    const Place corner = place_of(std::cos(across) * on_track + (side[k] * std::sin(across)) * left);
    out.corner_latitude[k] = corner.latitude;
    out.corner_longitude[k] = corner.longitude;
  }
  return out;
}

}  // namespace o3avk::airmass
