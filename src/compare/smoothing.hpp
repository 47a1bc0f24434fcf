#pragma once
// A correlative profile brought to a station record's kernel layers and smoothed with its kernel:
// smoothed column = sum A x + sum (1 - A) xa over the layers (the formula of HARP's
// derive_smoothed_column), x the correlative's partial columns on the kernel's layers, xa the
// station's a priori.

#include <vector>

#include "compare/station.hpp"

namespace o3avk::compare {

// A correlative profile: its layers' edges (km, in either vertical order, each layer's lower and
// upper edge in either order) and partial columns (molec/cm2).
struct Profile {
  std::vector<double> lower, upper, column;
};

struct Smoothing {
  double smoothed = 0.0;    // molec/cm2
  double unsmoothed = 0.0;  // the correlative's column over the same layers, molec/cm2
  // The part of the lowest kernel layer below the station's ground, which counts for neither.
  double underground_fraction = 0.0;
  // Kernel layers that reach above the profile's top: their part above it takes the station's a
  // priori, as HARP fills them.
  int apriori_layers = 0;
  double top = 0.0;  // the profile's top, km
};

// The correlative's partial column of each kernel layer of `record`, the part of each layer above
// the station's ground only, and the a priori above the profile's top.
std::vector<double> on_kernel_layers(const StationRecord& record, const Profile& profile, Smoothing* coverage = nullptr);

Smoothing smooth(const StationRecord& record, const Profile& profile);

}  // namespace o3avk::compare
