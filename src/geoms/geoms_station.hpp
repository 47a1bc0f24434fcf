#pragma once
// The station products a GEOMS file is made from, read with the netCDF library itself: each
// record's time, its place in its measurement list, its column, kernel and a priori, as the tool
// wrote them, and the station's place and air density.

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tables/nodes.hpp"

namespace o3avk::geoms {

inline constexpr std::size_t layers = tables::n_layers;
using Layers = std::array<double, layers>;

struct StationRecord {
  double datetime = 0.0;      // days since 2000-01-01
  long long list_index = 0;   // the measurement's line in its list, from 0
  std::size_t product = 0;    // which of the products
  double column = 0.0;        // measured, DU
  double solar_zenith = NAN;  // degree
  Layers avk{}, apriori{};    // the kernel; the a priori in molec/cm3
};

struct StationProducts {
  double latitude = NAN, longitude = NAN;  // degrees, as the run's settings gave them
  double altitude = NAN;                   // of the station above sea level, m; NaN where unknown
  Layers air_density{};                    // molec/cm3 at the layers' mid-points
  std::vector<std::string> products;       // as messages name them
  // The records with a kernel, in ascending time (those of one time in the products' order).
  std::vector<StationRecord> records;
  // Every record's list_index in each product, with a kernel or without: what the extras name.
  std::vector<std::vector<long long>> list_indices;
  std::size_t without_kernel = 0;  // records without one (polar night), left out
};

// Reads the products `paths` (named `shown`). An IoError in one line naming a product that is
// cut short (as its netCDF-3 header tells), that is no netCDF file, that is not one of the tool's
// (it lacks a variable, or holds one of another shape or unit), or that is another station's
// than the first.
StationProducts read_station_products(const std::vector<std::string>& paths, const std::vector<std::string>& shown);

}  // namespace o3avk::geoms
