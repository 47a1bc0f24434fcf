#include "compare/station.hpp"

#include <algorithm>
#include <cmath>

#include "compare/harp_import.hpp"
#include "files/errors.hpp"

namespace o3avk::compare {

StationRecords read_station(const std::vector<std::string>& paths, const std::vector<std::string>& shown) {
  StationRecords out;
  const std::vector<harp_dimension_type> t = {harp_dimension_time};
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  const std::vector<harp_dimension_type> tvb = {harp_dimension_time, harp_dimension_vertical,
                                                harp_dimension_independent};
  for (std::size_t p = 0; p < paths.size(); ++p) {
    const HarpProduct product(paths[p], "", shown[p]);
    if (!product.has("O3_column_number_density_avk") || !product.has("O3_number_density_apriori"))
      throw IoError(shown[p] +
                    ": is not a station product of o3avk: it has no O3_column_number_density_avk and "
                    "O3_number_density_apriori");
    const HarpArray datetime = product.require("datetime", "days since 2000-01-01", t);
    const HarpArray latitude = product.require("latitude", "degree_north", t);
    const HarpArray longitude = product.require("longitude", "degree_east", t);
    const HarpArray column = product.require("O3_column_number_density", "DU", t);
    const HarpArray avk = product.require("O3_column_number_density_avk", "", tv);
    const HarpArray apriori = product.require("O3_column_number_density_apriori", "molec/cm2", tv);
    const HarpArray bounds = product.require("altitude_bounds", "km", tvb);
    HarpArray ground;
    const bool knows_ground = product.derived("sensor_altitude", "km", t, ground);
    const auto n = static_cast<std::size_t>(product.samples());
    if (avk.dimensions.size() != 2 || static_cast<std::size_t>(avk.dimensions[1]) != layers)
      throw IoError(shown[p] + ": is not a station product of o3avk: its kernel has not " + std::to_string(layers) +
                    " layers");
    const std::string name = product.text("location_name").value_or("unknown");
    if (p == 0) {
      out.name = name;
      out.altitude = knows_ground && !ground.values.empty() ? ground.values[0] * 1e3 : NAN;
    } else if (name != out.name && std::find(out.names.begin(), out.names.end(), name) == out.names.end()) {
      out.names.push_back(name);
    }
    out.products.push_back(shown[p]);
    for (std::size_t i = 0; i < n; ++i) {
      StationRecord r;
      bool kernel = true;
      for (std::size_t j = 0; j < layers; ++j) {
        r.avk[j] = avk.values[i * layers + j];
        r.apriori[j] = apriori.values[i * layers + j];
        kernel = kernel && std::isfinite(r.avk[j]) && std::isfinite(r.apriori[j]);
        r.edges[j] = bounds.values[(i * layers + j) * 2];
      }
      r.edges[layers] = bounds.values[(i * layers + layers - 1) * 2 + 1];
      r.datetime = datetime.values[i];
      r.latitude = latitude.values[i];
      r.longitude = longitude.values[i];
      r.column = column.values[i];
      r.ground = knows_ground && std::isfinite(ground.values[i]) ? ground.values[i] : 0.0;
      r.product = out.products.size() - 1;
      r.index = i;
      if (!kernel || !std::isfinite(r.datetime)) {
        ++out.without_kernel;
        continue;
      }
      out.records.push_back(r);
    }
  }
  return out;
}

}  // namespace o3avk::compare
