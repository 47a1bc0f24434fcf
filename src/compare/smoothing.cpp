#include "compare/smoothing.hpp"

#include <algorithm>
#include <cmath>

namespace o3avk::compare {

namespace {

// The length of [a0, a1] within [b0, b1] (a0 <= a1, b0 <= b1).
double overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// The part of layer [z0, z1] above `ground`.
double above(double z0, double z1, double ground) { return overlap(z0, z1, ground, z1) / (z1 - z0); }

}  // namespace

double levels_column(const Profile& profile, double from, double to) {
  const std::vector<double>& z = profile.altitude;
  const std::vector<double>& n = profile.density;
  double column = 0.0;  // molec/cm3 km
  if (z.empty() || to <= from) return 0.0;
  // Below the lowest level, its density.
  if (from < z[0]) column += n[0] * (std::min(to, z[0]) - from);
  for (std::size_t i = 0; i + 1 < z.size(); ++i) {
    const double a = std::max(from, z[i]), b = std::min(to, z[i + 1]);
    if (b <= a) continue;
    const double slope = (n[i + 1] - n[i]) / (z[i + 1] - z[i]);
    column += (n[i] + slope * ((a + b) / 2.0 - z[i])) * (b - a);
  }
  return column * 1e5;  // km to cm
}

std::vector<double> on_kernel_layers(const StationRecord& record, const Profile& profile, Smoothing* coverage) {
  const bool levels = !profile.altitude.empty();
  double top = -INFINITY;
  for (std::size_t j = 0; j < profile.column.size(); ++j) top = std::max({top, profile.lower[j], profile.upper[j]});
  if (levels) top = profile.altitude.back();
  std::vector<double> x(layers, 0.0);
  int filled = 0;
  for (std::size_t k = 0; k < layers; ++k) {
    const double z0 = std::max(record.edges[k], record.ground);
    const double z1 = record.edges[k + 1];
    if (z1 <= z0) continue;  // under the ground
    if (levels) x[k] = levels_column(profile, z0, std::min(z1, top));
    // Each correlative layer's column spread evenly over its extent, as HARP regrids partial
    // columns.
    for (std::size_t j = 0; j < profile.column.size(); ++j) {
      const double lo = std::min(profile.lower[j], profile.upper[j]);
      const double hi = std::max(profile.lower[j], profile.upper[j]);
      const double part = overlap(lo, hi, z0, z1);
      if (part > 0.0 && std::isfinite(profile.column[j])) x[k] += profile.column[j] * (part / (hi - lo));
    }
    if (z1 > top) {
      ++filled;
      x[k] += record.apriori[k] * (overlap(std::max(z0, top), z1, record.edges[k], record.edges[k + 1]) /
                                   (record.edges[k + 1] - record.edges[k]));
    }
  }
  if (coverage != nullptr) {
    coverage->underground_fraction = 1.0 - above(record.edges[0], record.edges[1], record.ground);
    coverage->apriori_layers = filled;
    coverage->top = top;
  }
  return x;
}

Smoothing smooth(const StationRecord& record, const Profile& profile) {
  Smoothing s;
  const std::vector<double> x = on_kernel_layers(record, profile, &s);
  for (std::size_t k = 0; k < layers; ++k) {
    const double f = above(record.edges[k], record.edges[k + 1], record.ground);
    s.smoothed += record.avk[k] * x[k] + (1.0 - record.avk[k]) * (f * record.apriori[k]);
    s.unsmoothed += x[k];
  }
  return s;
}

}  // namespace o3avk::compare
