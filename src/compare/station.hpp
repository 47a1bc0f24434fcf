#pragma once
// The station's side of a comparison: the records of its netCDF products (as the tool writes
// them, or merged over months), each with its kernel, its a priori as partial columns, its
// layers and the ground under it.

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tables/nodes.hpp"

namespace o3avk::compare {

inline constexpr std::size_t layers = tables::n_layers;

struct StationRecord {
  double datetime = 0.0;  // days since 2000-01-01
  double latitude = 0.0, longitude = 0.0;
  double column = 0.0;  // measured, DU
  std::array<double, layers> avk{};
  std::array<double, layers> apriori{};    // partial columns, molec/cm2
  std::array<double, layers + 1> edges{};  // km, bottom up
  double ground = 0.0;                     // the station's altitude, km; 0 where the product does not know it
  std::size_t product = 0;                 // which of the station's products
  std::size_t index = 0;                   // the record's position in that product, from 0
};

struct StationRecords {
  std::string name = "unknown";        // the station's (location_name), as the first product gives it
  double altitude = NAN;               // of the station above sea level, m (sensor_altitude); NaN where unknown
  std::vector<std::string> names;      // the other names products give, where they differ
  std::vector<std::string> products;   // as messages name them
  std::vector<StationRecord> records;  // those with a kernel, in the products' order
  std::size_t without_kernel = 0;      // records without one (polar night), left out
};

// The records of the station products `paths` (shown as `shown`). An IoError names a product
// that is not one of the tool's.
StationRecords read_station(const std::vector<std::string>& paths, const std::vector<std::string>& shown);

}  // namespace o3avk::compare
