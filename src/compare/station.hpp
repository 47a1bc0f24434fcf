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
  double solar_azimuth = NAN;              // degrees, where the product gives it
  // Where the measurement looks (the product's air mass, airmass/airmass.hpp), NaN where the
  // product does not give it: the centre, each layer's point, and the footprint's four corners.
  double centre_latitude = NAN, centre_longitude = NAN;
  std::array<double, layers> point_latitude{}, point_longitude{};
  std::array<double, 4> corner_latitude{}, corner_longitude{};
};

// What a comparison reads of the station's air masses.
enum class AirMassUse {
  where_given,  // the centre, where every product gives it (for the distance of the centre)
  required,     // all of it, from every product, and the records without one left out
};

struct StationRecords {
  std::string name = "unknown";        // the station's (location_name), as the first product gives it
  double altitude = NAN;               // of the station above sea level, m (sensor_altitude); NaN where unknown
  std::vector<std::string> names;      // the other names products give, where they differ
  std::vector<std::string> products;   // as messages name them
  std::vector<StationRecord> records;  // those with a kernel, in the products' order
  std::size_t without_kernel = 0;      // records without one (polar night), left out
  // Records with a kernel but no air mass (the sun too low for the straight-ray geometry), left
  // out where the air mass is required.
  std::size_t without_air_mass = 0;
};

// The records of the station products `paths` (shown as `shown`). An IoError names a product
// that is not one of the tool's, and, where the air mass is required, one that has none
// (`needed_by` says what needs it).
StationRecords read_station(const std::vector<std::string>& paths, const std::vector<std::string>& shown,
                            AirMassUse air_mass = AirMassUse::where_given, const std::string& needed_by = "");

}  // namespace o3avk::compare
