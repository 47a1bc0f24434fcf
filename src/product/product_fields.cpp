#include "product/product_fields.hpp"

#include <ctime>

#include "tables/nodes.hpp"
#include "version/version.hpp"

namespace o3avk::product {

namespace {

std::vector<ProductVariable> variables(bool vmr) {
  const char* t = time_dimension;
  const char* v = vertical_dimension;
  const char* time_units = "days since 2000-01-01";
  // The calendar input::datetime_of counts days in; without it CF readers take the standard
  // one, Julian before 1582, and put year 1500 day 1 on 23 December 1499.
  const char* calendar = "proleptic_gregorian";
  std::vector<ProductVariable> list = {
      // The same times twice: HARP goes by `datetime`, while a variable named after its dimension
      // is what CF readers (xarray) index by.
      {ProductValue::time, "time", {t}, time_units,
       "time of the measurement, as in datetime: the coordinate that readers of the CF conventions index by",
       "time", "T", "", "", calendar},
      {ProductValue::datetime, "datetime", {t}, time_units,
       "time of the measurement from its year and day number as read; day 1.0 is 1 January 00:00 UT; NaN where "
       "either is not a number or the time falls outside the years 1 to 9999",
       "time", "", "", "", calendar},
      {ProductValue::day, "day_of_year", {t}, "", "day number of the measurement as read (fractions allowed)"},
      {ProductValue::year, "year", {t}, "", "year of the measurement as read"},
      {ProductValue::index, "index", {t}, "", "position of the measurement in the list, from 0", "", "", "", "", "",
       ProductType::whole},
      {ProductValue::latitude, "latitude", {}, "degree_north", "site latitude as given in the run settings", "latitude"},
      {ProductValue::longitude, "longitude", {}, "degree_east", "site longitude as given in the run settings",
       "longitude"},
      {ProductValue::wavelength, "wavelength", {}, "nm", "wavelength of the measurements", "radiation_wavelength"},
      {ProductValue::vertical, "vertical", {v}, "km",
       "altitude of the layer mid-points, as in altitude: the coordinate that readers of the CF conventions index by",
       "altitude", "Z", "up", "altitude_bounds"},
      {ProductValue::altitude, "altitude", {v}, "km", "altitude of the layer mid-points", "altitude", "", "up",
       "altitude_bounds"},
      {ProductValue::altitude_bounds, "altitude_bounds", {v, bounds_dimension}, "km", "altitude of the layer edges"},
      {ProductValue::air_density, "number_density", {v}, "molec/cm3",
       "air number density at the layer mid-points, by which the volume mixing ratio is formed"},
      {ProductValue::column, "O3_column_number_density", {t}, "DU", "measured ozone vertical column",
       "equivalent_thickness_at_stp_of_atmosphere_ozone_content"},
      {ProductValue::avk, "O3_column_number_density_avk", {t, v}, "",
       "ozone column averaging kernel of the measurement; NaN where the measured column lies outside the usable "
       "table nodes"},
      {ProductValue::prof_nd, "O3_number_density_apriori", {t, v}, "molec/cm3",
       "ozone profile of the climatology that belongs to the kernel, as number density (the climatology's own "
       "quantity); NaN where the kernel has no value"},
  };
  if (vmr)
    list.push_back({ProductValue::prof_vmr, "O3_volume_mixing_ratio_apriori", {t, v}, "ppv",
                    "ozone profile of the climatology that belongs to the kernel, as volume mixing ratio: the number "
                    "density divided by number_density; NaN where the kernel has no value"});
  list.push_back({ProductValue::albedo, "surface_albedo", {t}, "",
                  "ground albedo the measurement used (monthly map or fixed value)", "surface_albedo"});
  return list;
}

}  // namespace

const std::vector<ProductVariable>& product_variables(evaluate::ProfileUnit unit) {
  static const std::vector<ProductVariable> vmr = variables(true);
  static const std::vector<ProductVariable> number_density = variables(false);
  return unit == evaluate::ProfileUnit::vmr ? vmr : number_density;
}

std::vector<double> product_run_values(ProductValue value, const input::RunSettings& settings) {
  switch (value) {
    case ProductValue::latitude:
      return {settings.site_lat_given};
    case ProductValue::longitude:
      return {settings.site_lon_given};
    case ProductValue::wavelength:
      return {settings.wavelength};
    case ProductValue::vertical:
    case ProductValue::altitude:
      return std::vector<double>(tables::z_mid.begin(), tables::z_mid.end());
    case ProductValue::altitude_bounds: {
      std::vector<double> edges;
      for (std::size_t j = 0; j < static_cast<std::size_t>(tables::n_layers); ++j) {
        edges.push_back(tables::z_level[j]);
        edges.push_back(tables::z_level[j + 1]);
      }
      return edges;
    }
    case ProductValue::air_density: {
      const evaluate::Layers& density = evaluate::vmr_divisors();
      return std::vector<double>(density.begin(), density.end());
    }
    default:
      return {};
  }
}

std::vector<ProductAttribute> product_attributes(const ProductOrigin& origin) {
  std::vector<ProductAttribute> list;
  list.push_back({"Conventions", std::string("HARP-1.0")});
  if (!std::isnan(origin.first_datetime)) {
    list.push_back({"datetime_start", origin.first_datetime});
    list.push_back({"datetime_stop", origin.last_datetime});
  }
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string version = version::version_text();  // "o3avk <version>"
  version.pop_back();
  std::string tag = version;  // "o3avk-<version>", as HARP's tools write "harp-1.16"
  tag[tag.find(' ')] = '-';
  list.push_back({"history", std::string(stamp) + " [" + tag + "] " + origin.command_line});
  list.push_back({"source", version});
  list.push_back({"marker_handling", std::string(origin.markers == evaluate::MarkerRules::legacy
                                                     ? "legacy: marker values of the tables interpolated as numbers "
                                                       "(--legacy-markers)"
                                                     : "mended: marked table nodes never enter an interpolation as "
                                                       "numbers")});
  const input::RunSettings& s = *origin.settings;
  list.push_back({"settings_wavelength", s.wavelength});
  list.push_back({"settings_latitude", s.site_lat_given});
  list.push_back({"settings_longitude", s.site_lon_given});
  list.push_back({"settings_albedo_mode", static_cast<double>(s.albedo_mode)});
  list.push_back({"settings_ground_albedo", s.ground_albedo});
  list.push_back({"settings_measurement_file", s.measurement_file});
  list.push_back({"settings_progress_option", static_cast<double>(s.progress_option)});
  list.push_back({"settings_unit_option", static_cast<double>(s.unit_option)});
  std::string digests;
  if (origin.digests != nullptr)
    for (const auto& [file, digest] : *origin.digests) digests += digest + "  " + file + "\n";
  list.push_back({"input_files_sha256", digests});
  return list;
}

ProductRow product_row(const evaluate::RunConstants& run, const input::Measurement& m, std::size_t index) {
  return {input::datetime_of(m.year, m.day), m.day,  m.year, m.column, evaluate::albedo_in_use(run, evaluate::reduce_day(m.day)),
          static_cast<double>(index)};
}

std::string times_outside_years_warning(std::uint64_t count) {
  const bool one = count == 1;
  return std::to_string(count) + (one ? " measurement has a time" : " measurements have times") +
         " outside the years 1 to 9999, which readers of the product cannot decode: " + (one ? "its" : "their") +
         " time and datetime are NaN (" + (one ? "its" : "their") + " year and day_of_year as read)";
}

void product_measurement_values(ProductValue value, const ProductRow& row, const evaluate::Record& record, double* out) {
  switch (value) {
    case ProductValue::time:
    case ProductValue::datetime: *out = row.datetime; break;
    case ProductValue::day: *out = row.day; break;
    case ProductValue::year: *out = row.year; break;
    case ProductValue::index: *out = row.index; break;
    case ProductValue::column: *out = row.column; break;
    case ProductValue::albedo: *out = row.albedo; break;
    case ProductValue::avk: product_layers(record.avk, out); break;
    case ProductValue::prof_nd: product_layers(record.prof_nd, out); break;
    case ProductValue::prof_vmr: product_layers(record.prof, out); break;
    default: break;
  }
}

}  // namespace o3avk::product
