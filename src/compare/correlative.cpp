#include "compare/correlative.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

#include "compare/harp_import.hpp"
#include "files/errors.hpp"
#include "tables/nodes.hpp"

namespace o3avk::compare {

namespace {

// Whether the product holds one of `names` along a vertical dimension.
bool has_any(const HarpProduct& product, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (product.has_profile(name)) return true;
  return false;
}

// The WGS84 normal gravity at latitude `lat` (degrees) and height `z` (m), m/s2, as HARP's
// derivation of altitude from pressure takes it: Somigliana's formula at sea level, and its
// second-order decrease with height.
double gravity(double lat, double z) {
  constexpr double a = 6378137.0, b = 6356752.314245, f = 1.0 / 298.257223563;
  constexpr double omega = 7.292115e-5, gm = 3.986004418e14;
  const double s2 = std::sin(lat * M_PI / 180.0) * std::sin(lat * M_PI / 180.0);
  const double g = 9.7803253359 * (1.0 + 0.00193185265241 * s2) / std::sqrt(1.0 - 0.00669437999013 * s2);
  const double m = omega * omega * a * a * b / gm;
  return g * (1.0 - 2.0 / a * (1.0 + f + m - 2.0 * f * s2) * z + 3.0 / (a * a) * z * z);
}

// Partial columns as the file gives them, molec/cm2: a column in DU by the station's Dobson unit
// (the tables'), not by HARP's, which is 1.4e-4 larger.
bool given_columns(const HarpProduct& product, const std::vector<harp_dimension_type>& dimensions, HarpArray& out) {
  const std::optional<std::string> unit = product.stored_unit("O3_column_number_density");
  if (unit && (*unit == "DU" || *unit == "Dobson units")) {
    if (!product.derived("O3_column_number_density", "DU", dimensions, out)) return false;
    for (double& v : out.values) v *= tables::molecules_per_du;
    return true;
  }
  return product.derived("O3_column_number_density", "molec/cm2", dimensions, out);
}

// Layers between half levels: where a file gives the pressure at the layers' bounds, their
// altitudes follow from the hypsometric equation, integrated up from the surface with each
// layer's temperature. The ozone in each is the partial column the file gives, used as it stands
// so that the column is conserved; or its number density over the layer's thickness; or its
// volume mixing ratio of the air between the bounds, N_A (p_lower - p_upper) / (M g). Layer
// bounds made from the levels' mid-points instead misplace the air between the levels. False
// where the file gives no pressure bounds.
bool half_level_profiles(const HarpProduct& product, const HarpArray& latitude, std::vector<Sample>& samples) {
  const std::vector<harp_dimension_type> t = {harp_dimension_time};
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  const std::vector<harp_dimension_type> tvb = {harp_dimension_time, harp_dimension_vertical,
                                                harp_dimension_independent};
  HarpArray bounds, pressure, temperature, ozone, molar_mass, surface;
  if (!product.has_profile("pressure_bounds") || !product.derived("pressure_bounds", "Pa", tvb, bounds)) return false;
  if (!product.derived("temperature", "K", tv, temperature))
    throw IoError(product.shown() +
                  ": has pressure_bounds but no temperature {time,vertical} in K, which the layers' altitudes "
                  "need: " +
                  harp_message());
  if (!product.derived("molar_mass", "g/mol", tv, molar_mass))
    throw IoError(product.shown() + ": the molar mass of its air cannot be had from its humidity: " + harp_message());
  enum class Ozone { columns, density, mixing_ratio } form = Ozone::mixing_ratio;
  if (product.has_profile("O3_column_number_density")) {
    form = Ozone::columns;
    if (!given_columns(product, tv, ozone))
      throw IoError(product.shown() +
                    ": its O3_column_number_density cannot be read as partial columns: " + harp_message());
  } else if (product.has_profile("O3_number_density")) {
    form = Ozone::density;
    if (!product.derived("O3_number_density", "molec/cm3", tv, ozone))
      throw IoError(product.shown() + ": its O3_number_density cannot be read: " + harp_message());
  } else if (!product.derived("O3_volume_mixing_ratio", "ppv", tv, ozone)) {
    return false;  // said below, with what the file holds
  }
  // The level's pressure, where the file gives it, closes a top layer whose upper bound is 0 Pa.
  const bool has_levels = product.has_profile("pressure") && product.derived("pressure", "Pa", tv, pressure);
  const bool has_surface = product.derived("surface_altitude", "m", t, surface);
  constexpr double avogadro = 6.02214076e23, gas_constant = 8.314462618;
  const auto n = samples.size();
  const auto levels = static_cast<std::size_t>(product.levels());
  for (std::size_t i = 0; i < n; ++i) {
    Profile& p = samples[i].profile;
    p = Profile{};
    double z = has_surface && std::isfinite(surface.values[i]) ? surface.values[i] : 0.0;  // m
    for (std::size_t k = 0; k < levels; ++k) {
      // A layer's bounds in either order: the lower one holds the higher pressure.
      const double one = bounds.values[(i * levels + k) * 2], other = bounds.values[(i * levels + k) * 2 + 1];
      const double below = std::max(one, other), above = std::min(one, other);
      const double m = molar_mass.values[i * levels + k] * 1e-3;  // kg/mol
      const double g = gravity(latitude.values[i], z);
      // A model's top bound may be 0 Pa: its layer then reaches as high again as its level, or
      // one scale height where the file gives no level.
      const double level = has_levels ? pressure.values[i * levels + k] : below / std::exp(1.0);
      const double thickness = gas_constant * temperature.values[i * levels + k] / (m * g) *
                               (above > 0.0 ? std::log(below / above) : 2.0 * std::log(below / level));
      p.lower.push_back(z * 1e-3);
      p.upper.push_back((z + thickness) * 1e-3);
      const double value = ozone.values[i * levels + k];
      if (form == Ozone::columns) {
        p.column.push_back(value);
      } else if (form == Ozone::density) {
        p.column.push_back(value * thickness * 1e2);  // molec/cm3 cm
      } else {
        const double air = avogadro * (below - above) / (m * gravity(latitude.values[i], z + thickness / 2.0)) * 1e-4;
        p.column.push_back(value * air);  // molec/cm2
      }
      z += thickness;
    }
  }
  return true;
}

// Levels without layers: where a file gives the ozone at levels and no bounds of layers (no
// altitude or pressure bounds, no partial columns), the profile is the number density at the
// levels' altitudes, integrated between them (levels_column), rather than each level's density
// spread over a layer around it, which misses the curvature of the profile between levels a few
// km apart. False where the file gives layers, or HARP cannot give both; `rising` says of each
// sample whether its levels that have an altitude rise (a file with one that does not is left to
// HARP's layers).
bool set_levels(const HarpProduct& product, std::vector<Sample>& samples, std::vector<bool>& rising) {
  for (const char* layered : {"altitude_bounds", "pressure_bounds", "O3_column_number_density"})
    if (product.has_profile(layered)) return false;
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  HarpArray altitude, density;
  if (!product.derived("altitude", "km", tv, altitude) ||
      !product.derived("O3_number_density", "molec/cm3", tv, density))
    return false;
  const auto levels = static_cast<std::size_t>(product.levels());
  rising.assign(samples.size(), true);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    Profile& p = samples[i].profile;
    p = Profile{};
    double below = -INFINITY;  // the highest altitude so far
    for (std::size_t k = 0; k < levels; ++k) {
      const double z = altitude.values[i * levels + k], n = density.values[i * levels + k];
      // Levels without a value stay, as gaps between their neighbours.
      if (std::isfinite(z)) {
        if (z <= below) rising[i] = false;
        below = z;
      }
      p.altitude.push_back(z);
      p.density.push_back(n);
    }
  }
  return true;
}

bool level_profiles(const HarpProduct& product, std::vector<Sample>& samples) {
  std::vector<bool> rising;
  return set_levels(product, samples, rising) && std::find(rising.begin(), rising.end(), false) == rising.end();
}

// Half levels from hybrid coefficients: a model on hybrid levels may give the pressure at its
// half levels as coefficients, levels + 1 of each, `hyai` (Pa) and `hybi`, as ECMWF's models
// and CDO name them, with the surface pressure: the half level's pressure is
// hyai + hybi surface_pressure, and each layer lies between two consecutive half levels. The
// coefficients may run the other way round from the levels (the first level lies between the
// last two half levels): the layers then take them from the end. Adds them to the product as
// `pressure_bounds`, the layer's two bounds in the order the coefficients give them.
void add_hybrid_bounds(HarpProduct& product) {
  if (product.has("pressure_bounds") || !product.has("hyai") || !product.has("hybi")) return;
  const std::vector<harp_dimension_type> independent = {harp_dimension_independent};
  const std::vector<harp_dimension_type> t = {harp_dimension_time};
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  const auto levels = static_cast<std::size_t>(product.levels());
  HarpArray a, b;
  if (!product.derived("hyai", "Pa", independent, a) || !product.derived("hybi", "", independent, b))
    throw IoError(product.shown() +
                  ": hyai and hybi are taken as the hybrid coefficients of the half levels, hyai "
                  "in Pa and hybi without a unit, each along one dimension: " +
                  harp_message());
  if (a.values.size() != levels + 1 || b.values.size() != levels + 1)
    throw IoError(product.shown() + ": hyai and hybi are taken as the hybrid coefficients of the half levels: " +
                  std::to_string(levels + 1) + " of each expected (the levels and one), found " +
                  std::to_string(a.values.size()) + " and " + std::to_string(b.values.size()));
  HarpArray surface;
  if (!product.derived("surface_pressure", "Pa", t, surface))
    throw IoError(product.shown() +
                  ": has the hybrid coefficients hyai and hybi but no surface_pressure along "
                  "time, which they need");
  const auto n = static_cast<std::size_t>(product.samples());
  auto half = [&](std::size_t i, std::size_t k) { return a.values[k] + b.values[k] * surface.values[i]; };
  HarpArray level;
  bool reversed = false;
  if (product.has_profile("pressure") && product.derived("pressure", "Pa", tv, level) && n > 0) {
    const double p = level.values[0], one = half(0, 0), other = half(0, 1);
    reversed = !(std::min(one, other) <= p && p <= std::max(one, other));
  }
  std::vector<double> bounds(n * levels * 2);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < levels; ++k) {
      const std::size_t first = reversed ? levels - 1 - k : k;
      bounds[(i * levels + k) * 2] = half(i, first);
      bounds[(i * levels + k) * 2 + 1] = half(i, first + 1);
    }
  product.add("pressure_bounds", "Pa", {harp_dimension_time, harp_dimension_vertical, harp_dimension_independent},
              {static_cast<long>(n), static_cast<long>(levels), 2}, bounds);
}

// The quantities the comparison reads by their unit: one without a units attribute would be read
// as whatever HARP guesses, or not found under its name at all.
void require_units(const HarpProduct& product) {
  static const std::pair<const char*, const char*> quantities[] = {
      {"altitude", "km or m"},
      {"altitude_bounds", "km or m"},
      {"geopotential_height", "m"},
      {"pressure", "Pa or hPa"},
      {"pressure_bounds", "Pa or hPa"},
      {"temperature", "K"},
      {"surface_pressure", "Pa or hPa"},
      {"surface_altitude", "m"},
      {"O3_number_density", "molec/cm3"},
      {"O3_volume_mixing_ratio", "ppmv, ppv or mol/mol"},
      {"O3_mass_mixing_ratio", "kg/kg"},
      {"O3_column_number_density", "molec/cm2 or DU"},
      {"O3_volume_mixing_ratio_dry_air", "ppmv, ppv or mol/mol"},
      {"O3_mass_mixing_ratio_dry_air", "kg/kg"},
  };
  for (const auto& [name, example] : quantities) {
    const std::optional<std::string> unit = product.stored_unit(name);
    if (unit && unit->empty())
      throw IoError(product.shown() + ": " + name + " has no units attribute, which its values need to be read (" +
                    example + ", for example)");
  }
}

// A pressure axis the atmosphere can have: the ground (the surface pressure, or the highest
// pressure of a profile) within about 300 to 1100 hPa, every value at or above 0, and the levels
// and bounds falling from the ground up. Hectopascals labelled "Pa" or pascals labelled "hPa"
// are refused here, naming the variable and its unit, rather than read as a profile 100 km high
// or underground.
void require_atmosphere(const HarpProduct& product) {
  const std::vector<harp_dimension_type> t = {harp_dimension_time};
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  const std::vector<harp_dimension_type> tvb = {harp_dimension_time, harp_dimension_vertical,
                                                harp_dimension_independent};
  const auto n = static_cast<std::size_t>(product.samples());
  auto refuse = [&](const char* name, const std::string& what) {
    const std::optional<std::string> unit = product.stored_unit(name);
    throw IoError(product.shown() + ": " + name + " in " + unit.value_or("") +
                  " (its units attribute) cannot be the atmosphere's: " + what + "; is its unit right?");
  };
  auto hpa = [](double pa) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g hPa", pa / 100.0);
    return std::string(text);
  };
  auto ground_check = [&](const char* name, double ground) {
    if (std::isfinite(ground) && !(ground >= 300e2 && ground <= 1100e2))
      refuse(name, "its ground would be at " + hpa(ground) + ", outside 300 ... 1100 hPa");
  };
  HarpArray surface;
  const bool has_surface = product.has("surface_pressure") && product.derived("surface_pressure", "Pa", t, surface);
  if (has_surface)
    for (std::size_t i = 0; i < n; ++i) ground_check("surface_pressure", surface.values[i]);
  for (const bool layered : {false, true}) {
    const char* name = layered ? "pressure_bounds" : "pressure";
    HarpArray p;
    if (!product.has_profile(name) || !product.derived(name, "Pa", layered ? tvb : tv, p)) continue;
    const std::size_t per_sample = p.values.size() / std::max<std::size_t>(n, 1), step = layered ? 2 : 1;
    for (std::size_t i = 0; i < n; ++i) {
      double highest = -INFINITY, previous = INFINITY;
      for (std::size_t k = 0; k < per_sample; k += step) {
        const double* v = &p.values[i * per_sample + k];
        const double value = layered ? std::max(v[0], v[1]) : v[0];
        for (std::size_t b = 0; b < step; ++b)
          if (v[b] < 0.0) refuse(name, "it holds a negative pressure, " + hpa(v[b]));
        if (!std::isfinite(value)) continue;
        if (layered ? value > previous : value >= previous)
          refuse(name, "it does not fall from the ground up (" + hpa(value) + " above " + hpa(previous) + ")");
        previous = value;
        highest = std::max(highest, value);
      }
      if (!has_surface && highest > -INFINITY) ground_check(name, highest);
    }
  }
}

// Where the file gives pressure levels and no surface pressure, the ground is taken at each
// profile's lowest level, so that its altitudes can be integrated up from there.
bool add_surface_pressure(HarpProduct& product) {
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  HarpArray p;
  if (product.has("surface_pressure") || !product.has_profile("pressure") || !product.derived("pressure", "Pa", tv, p))
    return false;
  const auto n = static_cast<std::size_t>(product.samples());
  const std::size_t levels = p.values.size() / std::max<std::size_t>(n, 1);
  std::vector<double> surface(n, NAN);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < levels; ++k)
      if (std::isfinite(p.values[i * levels + k]) && !(surface[i] >= p.values[i * levels + k]))
        surface[i] = p.values[i * levels + k];
  product.add("surface_pressure", "Pa", {harp_dimension_time}, {static_cast<long>(n)}, surface);
  return true;
}

// Layers as HARP derives them: altitude bounds, and partial columns from what the file holds.
void layer_profiles(const HarpProduct& product, std::vector<Sample>& samples) {
  const std::string& shown = product.shown();
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  const std::vector<harp_dimension_type> tvb = {harp_dimension_time, harp_dimension_vertical,
                                                harp_dimension_independent};
  HarpArray bounds, column;
  if (!product.derived("altitude_bounds", "km", tvb, bounds)) {
    if (!has_any(product,
                 {"altitude", "altitude_bounds", "geopotential_height", "geopotential", "pressure", "pressure_bounds"}))
      throw IoError(shown +
                    ": holds no vertical axis: altitude, geopotential height or pressure along time and "
                    "vertical");
    throw IoError(shown +
                  ": its vertical axis cannot be brought to altitude (HARP needs altitude, geopotential "
                  "height, or pressure with temperature): " +
                  harp_message());
  }
  if (!(product.has_profile("O3_column_number_density")
            ? given_columns(product, tv, column)
            : product.derived("O3_column_number_density", "molec/cm2", tv, column))) {
    if (!has_any(product,
                 {"O3_number_density", "O3_volume_mixing_ratio", "O3_mass_mixing_ratio", "O3_column_number_density",
                  "O3_volume_mixing_ratio_dry_air", "O3_mass_mixing_ratio_dry_air"}))
      throw IoError(shown +
                    ": holds no ozone profile: O3_number_density, O3_volume_mixing_ratio, "
                    "O3_mass_mixing_ratio or O3_column_number_density along time and vertical");
    throw IoError(shown + ": its ozone profile cannot be brought to partial columns: " + harp_message());
  }
  const auto levels = column.dimensions.size() == 2 ? static_cast<std::size_t>(column.dimensions[1]) : 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    Profile& p = samples[i].profile;
    p = Profile{};
    for (std::size_t j = 0; j < levels; ++j) {
      p.lower.push_back(bounds.values[(i * levels + j) * 2]);
      p.upper.push_back(bounds.values[(i * levels + j) * 2 + 1]);
      p.column.push_back(column.values[i * levels + j]);
    }
  }
}

}  // namespace

namespace {

// A file imported, checked and made ready for the derivation of its profiles, its samples' times,
// places and numbers read: no product where the filter kept none.
struct Prepared {
  std::optional<HarpProduct> product;
  HarpArray latitude;
  CorrelativeFile file;
};

Prepared prepare(const std::string& path, const std::string& shown, const std::string& filter,
                 const HarpMetadata& metadata) {
  Prepared prepared;
  CorrelativeFile& file = prepared.file;
  // The samples' places in the file as delivered, numbered before the filter drops any; a
  // model's grid (HARP's ingestion of GRIB fields) read as its points, numbered time first, then
  // latitude, then longitude.
  const std::string operations = "derive(index {time})" + (filter.empty() ? std::string() : ";" + filter);
  HarpProduct product(path, metadata.flattening + operations, shown);
  if (const std::string flattening = product.flattening(); !metadata.known && !flattening.empty())
    product = HarpProduct(path, flattening + operations, shown);
  if (product.samples() == 0) return prepared;  // the filter kept none
  const std::vector<harp_dimension_type> t = {harp_dimension_time};
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  add_hybrid_bounds(product);
  // HARP makes layer bounds from levels that run from the ground up; from the top down they come
  // out reversed, and the partial columns negative.
  if (product.top_down()) product.turn_vertical();
  require_units(product);
  // Altitudes from pressure integrate up from the surface, with the molar mass of the air, which
  // HARP takes from the humidity.
  const bool on_pressure = (product.has_profile("pressure") || product.has_profile("pressure_bounds")) &&
                           !product.has_profile("altitude") && !product.has_profile("geopotential_height");
  if (on_pressure) {
    require_atmosphere(product);
    if (!product.has("temperature"))
      throw IoError(shown + ": has pressure but no temperature {time,vertical} in K, which its altitudes need");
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
    if (!product.has_profile("pressure_bounds") && add_surface_pressure(product))
      file.warnings.push_back("no surface pressure: the ground taken at each profile's lowest level");
  }
  const HarpArray datetime = product.require("datetime", "days since 2000-01-01", t);
  prepared.latitude = product.require("latitude", "degree_north", t);
  const HarpArray longitude = product.require("longitude", "degree_east", t);
  const HarpArray index = product.require("index", "", t);
  const auto n = static_cast<std::size_t>(product.samples());
  std::vector<Sample>& samples = file.samples;
  samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    Sample& s = samples[i];
    s.datetime = datetime.values[i];
    s.latitude = prepared.latitude.values[i];
    s.longitude = longitude.values[i];
    s.index = static_cast<std::size_t>(index.values[i]);
  }
  prepared.product = std::move(product);
  return prepared;
}

// The samples' profiles from what the product holds, in the first of the three forms it gives.
void bring_to_layers(const HarpProduct& product, const HarpArray& latitude, std::vector<Sample>& samples) {
  if (!half_level_profiles(product, latitude, samples) && !level_profiles(product, samples))
    layer_profiles(product, samples);
}

// A sample without any value in its profile is no sample: paired, it would be the a priori alone.
void drop_without_profile(CorrelativeFile& file) {
  std::vector<Sample>& samples = file.samples;
  const auto without =
      std::remove_if(samples.begin(), samples.end(), [](const Sample& s) { return covered(s.profile).empty(); });
  file.without_profile = static_cast<std::size_t>(samples.end() - without);
  samples.erase(without, samples.end());
}

// Each prepared file of a group (of one layout) brought to the layers on its own.
void bring_each(std::vector<Prepared*>& group, std::vector<CorrelativeRead*>& reads) {
  for (std::size_t g = 0; g < group.size(); ++g) {
    try {
      bring_to_layers(*group[g]->product, group[g]->latitude, group[g]->file.samples);
      drop_without_profile(group[g]->file);
      reads[g]->file = std::move(group[g]->file);
    } catch (const IoError& e) {
      reads[g]->failure = e;
    }
  }
}

// A group of prepared files of one layout brought to the layers together, through one product
// that holds them one after the other: HARP's derivations work sample by sample, so that each
// sample's profile is the one its file alone gives, bit for bit. Where the joined product's
// derivations fail, or take another form than some file alone would (levels that do not rise),
// those files are brought on their own, as read_correlative brings them.
void bring_together(std::vector<Prepared*>& group, std::vector<CorrelativeRead*>& reads) {
  if (group.size() == 1) return bring_each(group, reads);
  std::vector<const HarpProduct*> products;
  HarpArray latitude;
  std::vector<Sample> samples;
  std::vector<std::size_t> starts;
  for (const Prepared* p : group) {
    products.push_back(&*p->product);
    starts.push_back(samples.size());
    latitude.values.insert(latitude.values.end(), p->latitude.values.begin(), p->latitude.values.end());
    samples.insert(samples.end(), p->file.samples.begin(), p->file.samples.end());
  }
  starts.push_back(samples.size());
  std::vector<bool> alone(group.size(), false);
  try {
    const HarpProduct joined = HarpProduct::joined(products, group.front()->product->shown());
    std::vector<bool> rising;
    if (!half_level_profiles(joined, latitude, samples)) {
      if (set_levels(joined, samples, rising)) {
        for (std::size_t g = 0; g < group.size(); ++g)
          alone[g] = std::find(rising.begin() + static_cast<std::ptrdiff_t>(starts[g]),
                               rising.begin() + static_cast<std::ptrdiff_t>(starts[g + 1]),
                               false) != rising.begin() + static_cast<std::ptrdiff_t>(starts[g + 1]);
      } else {
        layer_profiles(joined, samples);
      }
    }
  } catch (const IoError&) {
    return bring_each(group, reads);  // each says why, naming itself
  }
  std::vector<Prepared*> left;
  std::vector<CorrelativeRead*> left_reads;
  for (std::size_t g = 0; g < group.size(); ++g) {
    if (alone[g]) {
      left.push_back(group[g]);
      left_reads.push_back(reads[g]);
      continue;
    }
    CorrelativeFile& file = group[g]->file;
    std::move(samples.begin() + static_cast<std::ptrdiff_t>(starts[g]),
              samples.begin() + static_cast<std::ptrdiff_t>(starts[g + 1]), file.samples.begin());
    drop_without_profile(file);
    reads[g]->file = std::move(file);
  }
  bring_each(left, left_reads);
}

// What files of one layout, read together, may hold at most (but for a single file larger):
// HARP's search for each derivation is paid once for all of them, and memory stays bounded.
constexpr std::size_t group_bytes = std::size_t{16} << 20;

}  // namespace

CorrelativeFile read_correlative(const std::string& path, const std::string& shown, const std::string& filter) {
  Prepared prepared = prepare(path, shown, filter, harp_metadata(path, shown));
  if (prepared.product) {
    bring_to_layers(*prepared.product, prepared.latitude, prepared.file.samples);
    drop_without_profile(prepared.file);
  }
  return std::move(prepared.file);
}

std::vector<CorrelativeRead> read_correlatives(const std::vector<CorrelativeSource>& sources,
                                               const std::string& filter) {
  std::vector<CorrelativeRead> reads(sources.size());
  std::vector<Prepared> prepared(sources.size());
  std::vector<Prepared*> group;
  std::vector<CorrelativeRead*> group_reads;
  std::size_t bytes = 0;
  auto flush = [&] {
    if (!group.empty()) bring_together(group, group_reads);
    for (Prepared* p : group) p->product.reset();
    group.clear();
    group_reads.clear();
    bytes = 0;
  };
  for (std::size_t f = 0; f < sources.size(); ++f) {
    try {
      prepared[f] = prepare(sources[f].path, sources[f].shown, filter, sources[f].metadata);
    } catch (const IoError& e) {
      reads[f].failure = e;
      continue;
    }
    if (!prepared[f].product) {
      reads[f].file = std::move(prepared[f].file);
      continue;
    }
    const std::size_t size = prepared[f].product->data_bytes();
    if (!group.empty() && (bytes + size > group_bytes || !group.front()->product->same_layout(*prepared[f].product)))
      flush();
    group.push_back(&prepared[f]);
    group_reads.push_back(&reads[f]);
    bytes += size;
  }
  flush();
  return reads;
}

}  // namespace o3avk::compare
