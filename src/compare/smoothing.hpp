#pragma once
// A correlative profile brought to a station record's kernel layers and smoothed with its kernel:
// smoothed column = sum A x + sum (1 - A) xa over the layers (the formula of HARP's
// derive_smoothed_column), x the correlative's partial columns on the kernel's layers, xa the
// station's a priori.

#include <vector>

#include "compare/station.hpp"

namespace o3avk::compare {

// A correlative profile, either of layers: their edges (km, in either vertical order, each
// layer's lower and upper edge in either order) and partial columns (molec/cm2); or of levels:
// their altitudes (km, rising) and number densities (molec/cm3), where a file gives the ozone at
// levels without the bounds of layers around them.
struct Profile {
  std::vector<double> lower, upper, column;
  std::vector<double> altitude, density;  // of levels; empty for layers
};

// The ozone of a profile of levels between altitudes `from` and `to` (km, within the levels, or
// below the lowest, where the lowest level's density holds down to the ground), molec/cm2: the
// density taken as linear between neighbouring levels. (Taken as exponential, the peak's
// layers lose a sixth of their ozone between levels 3 km apart.)
double levels_column(const Profile& profile, double from, double to);

struct Smoothing {
  double smoothed = 0.0;    // molec/cm2
  double unsmoothed = 0.0;  // the correlative's column over the same layers, molec/cm2
  // The part of the lowest kernel layer below the station's ground, which counts for neither.
  double underground_fraction = 0.0;
  // Kernel layers that reach above the profile's top: their part above it takes the station's a
  // priori, as HARP fills them.
  int apriori_layers = 0;
  double top = 0.0;     // the profile's top, km
  double bottom = 0.0;  // the lowest altitude the profile covers, km
};

// The correlative's partial column of each kernel layer of `record`, the part of each layer above
// the station's ground only, and the a priori above the profile's top.
std::vector<double> on_kernel_layers(const StationRecord& record, const Profile& profile,
                                     Smoothing* coverage = nullptr);

Smoothing smooth(const StationRecord& record, const Profile& profile);

}  // namespace o3avk::compare
