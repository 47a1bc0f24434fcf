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
// levels without the bounds of layers around them. Values that are not finite stand as the file
// gives them: they are gaps, not numbers.
struct Profile {
  std::vector<double> lower, upper, column;
  std::vector<double> altitude, density;  // of levels; empty for layers
};

// A stretch of altitude, km.
struct Stretch {
  double from = 0.0, to = 0.0;
};

// Where a profile has values, km, rising and apart: the extents of its layers whose edges and
// column are finite, or the intervals between neighbouring levels that both hold a finite
// altitude and density. A missing value is never zero ozone: it leaves a gap, as do the range
// below the profile's lowest value and that above its highest, and a gap takes the station's a
// priori. Between levels there is no interpolation across one without a value.
std::vector<Stretch> covered(const Profile& profile);

// The ozone of a profile of levels between altitudes `from` and `to` (km), molec/cm2, over the
// stretches it covers: the density taken as linear between neighbouring levels. (Taken as
// exponential, the peak's layers lose a sixth of their ozone between levels 3 km apart.)
double levels_column(const Profile& profile, double from, double to);

struct Smoothing {
  double smoothed = 0.0;    // molec/cm2
  double unsmoothed = 0.0;  // the correlative's column over the same layers, molec/cm2
  // The part of the lowest kernel layer below the station's ground, which counts for neither.
  double underground_fraction = 0.0;
  // Kernel layers above the ground with a part (more than a millimetre) that the profile does not
  // cover: a gap, the range below its lowest value or above its highest. That part takes the
  // station's a priori, as HARP fills them.
  int apriori_layers = 0;
  double bottom = 0.0, top = 0.0;  // of what the profile covers, km
};

// The correlative's partial column of each kernel layer of `record`, the part of each layer above
// the station's ground only, and the a priori where the profile has no value; where `filled` is
// given, whether each layer took some of the a priori (as apriori_layers counts them).
std::vector<double> on_kernel_layers(const StationRecord& record, const Profile& profile, Smoothing* coverage = nullptr,
                                     std::vector<char>* filled = nullptr);

// The part of kernel layer `k` of `record` above the station's ground, 0 ... 1.
double part_above_ground(const StationRecord& record, std::size_t k);

// Layer k's share of the smoothed column, A x + (1 - A) xa over its part above the ground, where x
// is the correlative's partial column there (on_kernel_layers).
inline double smoothed_part(const StationRecord& record, std::size_t k, double x) {
  return record.avk[k] * x + (1.0 - record.avk[k]) * (part_above_ground(record, k) * record.apriori[k]);
}

Smoothing smooth(const StationRecord& record, const Profile& profile);

}  // namespace o3avk::compare
