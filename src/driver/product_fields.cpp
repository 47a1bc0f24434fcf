/*
 * Describes the product as data: its variables, the values fixed for the run, the global
 * attributes and one row per measurement. A ProductValue ties a variable's description to its
 * numbers: product_run_values answers for those without a time dimension, while product_row
 * supplies the measurement's time, column and albedo. The kernel and profile variables are
 * described here, but their values come from neither function.
 */
#include "driver/product_fields.hpp"

#include <ctime>

#include "driver/command_line.hpp"
#include "tables/nodes.hpp"

namespace o3avk::driver {

namespace {

// Only the profile entry depends on `vmr`: its name, unit and description change together, while
// its ProductValue stays `prof`.
std::vector<ProductVariable> variables(bool vmr) {
  const char* t = time_dimension;
  const char* v = vertical_dimension;
  std::vector<ProductVariable> list = {
      {ProductValue::datetime, "datetime", {t}, "days since 2000-01-01",
       "time of the measurement from its year and day number as read; day 1.0 is 1 January 00:00 UT"},
      {ProductValue::day, "day_of_year", {t}, "", "day number of the measurement as read (fractions allowed)"},
      {ProductValue::year, "year", {t}, "", "year of the measurement as read"},
      {ProductValue::latitude, "latitude", {}, "degree_north", "site latitude as given in the run settings"},
      {ProductValue::longitude, "longitude", {}, "degree_east", "site longitude as given in the run settings"},
      {ProductValue::wavelength, "wavelength", {}, "nm", "wavelength of the measurements"},
      {ProductValue::altitude, "altitude", {v}, "km", "altitude of the layer mid-points"},
      {ProductValue::altitude_bounds, "altitude_bounds", {v, bounds_dimension}, "km", "altitude of the layer edges"},
      {ProductValue::column, "O3_column_number_density", {t}, "DU", "measured ozone vertical column"},
      {ProductValue::avk, "O3_column_number_density_avk", {t, v}, "",
       "ozone column averaging kernel of the measurement; NaN where the measured column lies outside the usable "
       "table nodes"},
      vmr ? ProductVariable{ProductValue::prof, "O3_volume_mixing_ratio_apriori", {t, v}, "ppv",
                            "ozone profile of the climatology that belongs to the kernel, as volume mixing ratio; NaN "
                            "where the kernel has no value"}
          : ProductVariable{ProductValue::prof, "O3_number_density_apriori", {t, v}, "molec/cm3",
                            "ozone profile of the climatology that belongs to the kernel, as number density; NaN where "
                            "the kernel has no value"},
      {ProductValue::albedo, "surface_albedo", {t}, "", "ground albedo the measurement used (monthly map or fixed value)"},
  };
  return list;
}

}  // namespace

// Unit option 0 selects the mixing ratio, any other value the number density. Both lists are built
// once, on the first call, so the returned reference stays valid until the program exits.
const std::vector<ProductVariable>& product_variables(int unit_option) {
  static const std::vector<ProductVariable> vmr = variables(true);
  static const std::vector<ProductVariable> number_density = variables(false);
  return unit_option == 0 ? vmr : number_density;
}

std::vector<double> product_run_values(ProductValue value, const RunSettings& settings) {
  switch (value) {
    case ProductValue::latitude:
      return {settings.site_lat_given};
    case ProductValue::longitude:
      return {settings.site_lon_given};
    case ProductValue::wavelength:
      return {settings.wavelength};
    case ProductValue::altitude:
      return std::vector<double>(tables::z_mid.begin(), tables::z_mid.end());
    // Edges in the row order of {vertical, bounds}: layer j gives z_level[j], then z_level[j + 1].
    // Three layers give levels 0, 1, 1, 2, 2, 3, so inner edges appear twice and z_level needs one
    // entry more than there are layers.
    case ProductValue::altitude_bounds: {
      std::vector<double> edges;
      for (std::size_t j = 0; j < static_cast<std::size_t>(tables::n_layers); ++j) {
        edges.push_back(tables::z_level[j]);
        edges.push_back(tables::z_level[j + 1]);
      }
      return edges;
    }
    // Values that vary with the measurement have no run-wide numbers: the result is empty.
    default:
      return {};
  }
}

std::vector<ProductAttribute> product_attributes(const ProductOrigin& origin) {
  std::vector<ProductAttribute> list;
  list.push_back({"Conventions", std::string("HARP-1.0")});
  // A NaN first time leaves out both range attributes; the last time is not tested by itself.
  if (!std::isnan(origin.first_datetime)) {
    list.push_back({"datetime_start", origin.first_datetime});
    list.push_back({"datetime_stop", origin.last_datetime});
  }
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string version = version_text();  // "o3avk 1.0.0"
  // The last character goes whatever it is, so version_text() must end with one that is not part
  // of the version.
  version.pop_back();
  std::string tag = version;  // "o3avk-1.0.0", as HARP's tools write "harp-1.16"
  // Changes the first space only, and relies on there being one: find would otherwise return npos,
  // an index outside the string.
  tag[tag.find(' ')] = '-';
  list.push_back({"history", std::string(stamp) + " [" + tag + "] " + origin.command_line});
  list.push_back({"source", version});
  list.push_back({"marker_handling", std::string(origin.markers == evaluate::MarkerRules::legacy
                                                     ? "legacy: marker values of the tables interpolated as numbers "
                                                       "(--legacy-markers)"
                                                     : "mended: marked table nodes never enter an interpolation as "
                                                       "numbers")});
  // The settings pointer must be set, as it is followed without a test; the digests pointer may be
  // null.
  const RunSettings& s = *origin.settings;
  list.push_back({"settings_wavelength", s.wavelength});
  list.push_back({"settings_latitude", s.site_lat_given});
  list.push_back({"settings_longitude", s.site_lon_given});
  // Integer options are stored as double, like the other numeric attributes.
  list.push_back({"settings_albedo_mode", static_cast<double>(s.albedo_mode)});
  list.push_back({"settings_ground_albedo", s.ground_albedo});
  list.push_back({"settings_measurement_file", s.measurement_file});
  list.push_back({"settings_progress_option", static_cast<double>(s.progress_option)});
  list.push_back({"settings_unit_option", static_cast<double>(s.unit_option)});
  // One line per input file: digest, two spaces, name, as sha256sum prints them. Without digests
  // the attribute is still written, with empty text.
  std::string digests;
  if (origin.digests != nullptr)
    for (const auto& [file, digest] : *origin.digests) digests += digest + "  " + file + "\n";
  list.push_back({"input_files_sha256", digests});
  return list;
}

// The reduced day serves only the albedo lookup; the time and the day number keep the day as read.
// The values are matched by position, with the day before the year.
ProductRow product_row(const evaluate::RunConstants& run, const Measurement& m) {
  return {datetime_of(m.year, m.day), m.day, m.year, m.column, evaluate::albedo_in_use(run, evaluate::reduce_day(m.day))};
}

}  // namespace o3avk::driver
