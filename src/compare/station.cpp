#include "compare/station.hpp"

#include <algorithm>
#include <cmath>

#include "compare/harp_import.hpp"
#include "files/errors.hpp"

namespace o3avk::compare {

namespace {

// The product's air-mass variables and their units.
constexpr const char* air_mass_variables[][2] = {
    {"airmass_centre_latitude", "degree_north"}, {"airmass_centre_longitude", "degree_east"},
    {"airmass_latitude", "degree_north"},        {"airmass_longitude", "degree_east"},
    {"latitude_bounds", "degree_north"},         {"longitude_bounds", "degree_east"}};

}  // namespace

StationRecords read_station(const std::vector<std::string>& paths, const std::vector<std::string>& shown,
                            AirMassUse air_mass, const std::string& needed_by) {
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
    HarpArray azimuth, centre_lat, centre_lon, point_lat, point_lon, corner_lat, corner_lon;
    const bool knows_azimuth =
        product.has("solar_azimuth_angle") && product.derived("solar_azimuth_angle", "degree", t, azimuth);
    const std::vector<harp_dimension_type> tc = {harp_dimension_time, harp_dimension_independent};
    bool knows_air_mass = true;
    for (const auto& [name, unit] : air_mass_variables) {
      if (product.has(name)) continue;
      knows_air_mass = false;
      if (air_mass == AirMassUse::required)
        throw IoError(shown[p] + ": has no " + name + ": " + needed_by +
                      " places the pairs by each record's air mass, which o3avk's products hold only since it "
                      "places them; make the product again with this o3avk");
    }
    if (knows_air_mass) {
      centre_lat = product.require("airmass_centre_latitude", "degree_north", t);
      centre_lon = product.require("airmass_centre_longitude", "degree_east", t);
      if (air_mass == AirMassUse::required) {
        point_lat = product.require("airmass_latitude", "degree_north", tv);
        point_lon = product.require("airmass_longitude", "degree_east", tv);
        corner_lat = product.require("latitude_bounds", "degree_north", tc);
        corner_lon = product.require("longitude_bounds", "degree_east", tc);
        if (corner_lat.dimensions.size() != 2 || corner_lat.dimensions[1] != 4 || corner_lon.dimensions.size() != 2 ||
            corner_lon.dimensions[1] != 4)
          throw IoError(shown[p] + ": is not a station product of o3avk: its footprints have not 4 corners");
      }
    }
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
      if (knows_azimuth) r.solar_azimuth = azimuth.values[i];
      if (knows_air_mass) {
        r.centre_latitude = centre_lat.values[i];
        r.centre_longitude = centre_lon.values[i];
      }
      if (air_mass == AirMassUse::required) {
        for (std::size_t j = 0; j < layers; ++j) {
          r.point_latitude[j] = point_lat.values[i * layers + j];
          r.point_longitude[j] = point_lon.values[i * layers + j];
        }
        bool corners = true;
        for (std::size_t k = 0; k < 4; ++k) {
          r.corner_latitude[k] = corner_lat.values[i * 4 + k];
          r.corner_longitude[k] = corner_lon.values[i * 4 + k];
          corners = corners && std::isfinite(r.corner_latitude[k]) && std::isfinite(r.corner_longitude[k]);
        }
        if (!corners || !std::isfinite(r.centre_latitude) || !std::isfinite(r.centre_longitude)) {
          ++out.without_air_mass;
          continue;
        }
      }
      out.records.push_back(r);
    }
  }
  return out;
}

}  // namespace o3avk::compare
