#include "compare/correlative.hpp"

#include <initializer_list>

#include "compare/harp_import.hpp"
#include "files/errors.hpp"

namespace o3avk::compare {

namespace {

// Whether the product holds one of `names` along a vertical dimension.
bool has_any(const HarpProduct& product, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (product.has_profile(name)) return true;
  return false;
}

}  // namespace

CorrelativeFile read_correlative(const std::string& path, const std::string& shown, const std::string& filter) {
  CorrelativeFile file;
  // The samples' places in the file as delivered, numbered before the filter drops any.
  HarpProduct product(path, "derive(index {time})" + (filter.empty() ? std::string() : ";" + filter), shown);
  if (product.samples() == 0) return file;  // the filter kept none
  const std::vector<harp_dimension_type> t = {harp_dimension_time};
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  // HARP makes layer bounds from levels that run from the ground up; from the top down they come
  // out reversed, and the partial columns negative.
  if (product.top_down()) product.turn_vertical();
  // HARP's altitudes from pressure integrate up from the surface, with the molar mass of the
  // air, which it takes from the humidity.
  if (product.has_profile("pressure") && !product.has_profile("altitude") &&
      !product.has_profile("geopotential_height")) {
    if (!product.has("molar_mass") &&
        !has_any(product, {"H2O_volume_mixing_ratio", "H2O_mass_mixing_ratio", "H2O_number_density",
                           "H2O_volume_mixing_ratio_dry_air", "H2O_mass_mixing_ratio_dry_air", "relative_humidity"})) {
      product.add_constant("molar_mass", "g/mol", tv, 28.9644);
      file.warnings.push_back("no humidity: the air taken as dry (molar mass 28.9644 g/mol)");
    }
    if (!product.has("surface_altitude")) {
      product.add_constant("surface_altitude", "m", t, 0.0);
      file.warnings.push_back("no surface altitude: altitudes from pressure counted from sea level");
    }
  }
  const std::vector<harp_dimension_type> tvb = {harp_dimension_time, harp_dimension_vertical,
                                                harp_dimension_independent};
  const HarpArray datetime = product.require("datetime", "days since 2000-01-01", t);
  const HarpArray latitude = product.require("latitude", "degree_north", t);
  const HarpArray longitude = product.require("longitude", "degree_east", t);
  const HarpArray index = product.require("index", "", t);
  HarpArray bounds, column;
  if (!product.derived("altitude_bounds", "km", tvb, bounds)) {
    if (!has_any(product, {"altitude", "altitude_bounds", "geopotential_height", "geopotential", "pressure",
                           "pressure_bounds"}))
      throw IoError(shown + ": holds no vertical axis: altitude, geopotential height or pressure along time and "
                    "vertical");
    throw IoError(shown + ": its vertical axis cannot be brought to altitude (HARP needs altitude, geopotential "
                  "height, or pressure with temperature): " + harp_message());
  }
  if (!product.derived("O3_column_number_density", "molec/cm2", tv, column)) {
    if (!has_any(product, {"O3_number_density", "O3_volume_mixing_ratio", "O3_mass_mixing_ratio",
                           "O3_column_number_density", "O3_volume_mixing_ratio_dry_air", "O3_mass_mixing_ratio_dry_air"}))
      throw IoError(shown + ": holds no ozone profile: O3_number_density, O3_volume_mixing_ratio, "
                    "O3_mass_mixing_ratio or O3_column_number_density along time and vertical");
    throw IoError(shown + ": its ozone profile cannot be brought to partial columns: " + harp_message());
  }
  const auto n = static_cast<std::size_t>(product.samples());
  const auto levels = column.dimensions.size() == 2 ? static_cast<std::size_t>(column.dimensions[1]) : 0;
  std::vector<Sample>& samples = file.samples;
  samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    Sample& s = samples[i];
    s.datetime = datetime.values[i];
    s.latitude = latitude.values[i];
    s.longitude = longitude.values[i];
    s.index = static_cast<std::size_t>(index.values[i]);
    for (std::size_t j = 0; j < levels; ++j) {
      s.profile.lower.push_back(bounds.values[(i * levels + j) * 2]);
      s.profile.upper.push_back(bounds.values[(i * levels + j) * 2 + 1]);
      s.profile.column.push_back(column.values[i * levels + j]);
    }
  }
  return file;
}

}  // namespace o3avk::compare
