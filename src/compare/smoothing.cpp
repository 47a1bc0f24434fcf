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

bool is_level(const Profile& p, std::size_t i) { return std::isfinite(p.altitude[i]) && std::isfinite(p.density[i]); }

// Whether levels i and i + 1 bound a stretch with values.
bool level_interval(const Profile& p, std::size_t i) {
  return is_level(p, i) && is_level(p, i + 1) && p.altitude[i + 1] > p.altitude[i];
}

bool is_layer(const Profile& p, std::size_t j) {
  return std::isfinite(p.lower[j]) && std::isfinite(p.upper[j]) && std::isfinite(p.column[j]) &&
         p.lower[j] != p.upper[j];
}

// A layer uncovered by less than this (km) is not counted as filled: edges from sums of
// thicknesses may miss each other's by rounding.
constexpr double counted_gap = 1e-6;

}  // namespace

std::vector<Stretch> covered(const Profile& profile) {
  std::vector<Stretch> pieces;
  if (!profile.altitude.empty()) {
    for (std::size_t i = 0; i + 1 < profile.altitude.size(); ++i)
      if (level_interval(profile, i)) pieces.push_back({profile.altitude[i], profile.altitude[i + 1]});
  } else {
    for (std::size_t j = 0; j < profile.column.size(); ++j)
      if (is_layer(profile, j))
        pieces.push_back({std::min(profile.lower[j], profile.upper[j]), std::max(profile.lower[j], profile.upper[j])});
  }
  std::sort(pieces.begin(), pieces.end(), [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
  std::vector<Stretch> merged;
  for (const Stretch& s : pieces) {
    if (!merged.empty() && s.from <= merged.back().to)
      merged.back().to = std::max(merged.back().to, s.to);
    else
      merged.push_back(s);
  }
  return merged;
}

double levels_column(const Profile& profile, double from, double to) {
  const std::vector<double>& z = profile.altitude;
  const std::vector<double>& n = profile.density;
  double column = 0.0;  // molec/cm3 km
  for (std::size_t i = 0; i + 1 < z.size(); ++i) {
    if (!level_interval(profile, i)) continue;
    const double a = std::max(from, z[i]), b = std::min(to, z[i + 1]);
    if (b <= a) continue;
    const double slope = (n[i + 1] - n[i]) / (z[i + 1] - z[i]);
    column += (n[i] + slope * ((a + b) / 2.0 - z[i])) * (b - a);
  }
  return column * 1e5;  // km to cm
}

double part_above_ground(const StationRecord& record, std::size_t k) {
  return above(record.edges[k], record.edges[k + 1], record.ground);
}

std::vector<double> on_kernel_layers(const StationRecord& record, const Profile& profile, Smoothing* coverage,
                                     std::vector<char>* filled_layers) {
  const bool levels = !profile.altitude.empty();
  const std::vector<Stretch> stretches = covered(profile);
  std::vector<double> x(layers, 0.0);
  if (filled_layers != nullptr) filled_layers->assign(layers, 0);
  int filled = 0;
  for (std::size_t k = 0; k < layers; ++k) {
    const double z0 = std::max(record.edges[k], record.ground);
    const double z1 = record.edges[k + 1];
    if (z1 <= z0) continue;  // under the ground
    if (levels) x[k] = levels_column(profile, z0, z1);
    // Each correlative layer's column spread evenly over its extent, as HARP regrids partial
    // columns.
    for (std::size_t j = 0; !levels && j < profile.column.size(); ++j) {
      if (!is_layer(profile, j)) continue;
      const double lo = std::min(profile.lower[j], profile.upper[j]);
      const double hi = std::max(profile.lower[j], profile.upper[j]);
      const double part = overlap(lo, hi, z0, z1);
      if (part > 0.0) x[k] += profile.column[j] * (part / (hi - lo));
    }
    double with_values = 0.0;
    for (const Stretch& s : stretches) with_values += overlap(s.from, s.to, z0, z1);
    const double gap = (z1 - z0) - with_values;
    if (gap > 0.0) x[k] += record.apriori[k] * (gap / (record.edges[k + 1] - record.edges[k]));
    if (gap > counted_gap) {
      ++filled;
      if (filled_layers != nullptr) (*filled_layers)[k] = 1;
    }
  }
  if (coverage != nullptr) {
    coverage->underground_fraction = 1.0 - above(record.edges[0], record.edges[1], record.ground);
    coverage->apriori_layers = filled;
    coverage->bottom = stretches.empty() ? NAN : stretches.front().from;
    coverage->top = stretches.empty() ? NAN : stretches.back().to;
  }
  return x;
}

Smoothing smooth(const StationRecord& record, const Profile& profile) {
  Smoothing s;
  const std::vector<double> x = on_kernel_layers(record, profile, &s);
  for (std::size_t k = 0; k < layers; ++k) {
    s.smoothed += smoothed_part(record, k, x[k]);
    s.unsmoothed += x[k];
  }
  return s;
}

}  // namespace o3avk::compare
