#include "geoms/geoms_template.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string_view>

#include "files/errors.hpp"
#include "geoms/geoms_time.hpp"
#include "solar/solar_position.hpp"
#include "tables/nodes.hpp"

namespace o3avk::geoms {

namespace {

constexpr TemplateVersion versions[] = {
    {Version::v004, "004", false, true},
    {Version::v006, "006", false, false},
    {Version::v007, "007", true, false},
};

// Columns in DU to Pmolec cm-2 by the station's Dobson unit, that of its tables.
constexpr double pmolec_per_du = tables::molecules_per_du / 1e15;
// A layer's partial column from its number density (molec/cm3): times its thickness in cm.
double thickness_cm(std::size_t k) { return (tables::z_level[k + 1] - tables::z_level[k]) * 1e5; }

using Numbers = std::vector<double>;
using Texts = std::vector<std::string>;
using T = TemplateVersion;

// The values of each record, `value` of it.
template <class Value>
Numbers each(const Delivery& d, Value value) {
  Numbers out;
  out.reserve(d.records.size());
  for (const DeliveryRecord& r : d.records) out.push_back(value(r));
  return out;
}
// The values of each record's layers.
template <class Value>
Numbers each_layer(const Delivery& d, Value value) {
  Numbers out;
  out.reserve(d.records.size() * layers);
  for (const DeliveryRecord& r : d.records)
    for (std::size_t k = 0; k < layers; ++k) out.push_back(value(r, k));
  return out;
}

Numbers datetime(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) { return r.datetime; });
}
Numbers start(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) { return r.start; });
}
Numbers stop(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) { return r.stop; });
}
Numbers integration_time(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) { return r.integration; });
}
Numbers latitude(const Delivery& d, const T&) { return {d.latitude}; }
Numbers longitude(const Delivery& d, const T&) { return {d.longitude}; }
Numbers altitude_instrument(const Delivery& d, const T&) { return {d.altitude}; }
Numbers altitude(const Delivery&, const T&) { return Numbers(tables::z_mid.begin(), tables::z_mid.end()); }
Numbers bounds(const Delivery&, const T& t) {
  Numbers out;
  if (t.bounds_first) {
    for (int edge = 0; edge < 2; ++edge)
      for (std::size_t k = 0; k < layers; ++k) out.push_back(tables::z_level[k + static_cast<std::size_t>(edge)]);
  } else {
    for (std::size_t k = 0; k < layers; ++k) {
      out.push_back(tables::z_level[k]);
      out.push_back(tables::z_level[k + 1]);
    }
  }
  return out;
}
Numbers pressure(const Delivery& d, const T&) {
  return each_layer(d, [](const DeliveryRecord& r, std::size_t k) { return r.pressure[k]; });
}
Numbers temperature(const Delivery& d, const T&) {
  return each_layer(d, [](const DeliveryRecord& r, std::size_t k) { return r.temperature[k]; });
}
Numbers air_column(const Delivery& d, const T&) {
  return each_layer(d, [&d](const DeliveryRecord&, std::size_t k) { return d.air_density[k] * thickness_cm(k); });
}
Numbers solar_zenith(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) { return r.solar_zenith; });
}
Numbers solar_azimuth(const Delivery& d, const T&) {
  // Just below 360 the single precision of the file rounds up to 360, which is north: 0.
  return each(
      d, [](const DeliveryRecord& r) { return static_cast<float>(r.solar_azimuth) < 360.0f ? r.solar_azimuth : 0.0; });
}
Numbers none(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord&) { return NAN; });
}
Numbers zenith_view(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord&) { return 0.0; });
}
Numbers column(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) { return r.column * pmolec_per_du; });
}
Numbers random(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) { return r.random * pmolec_per_du; });
}
Numbers systematic(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) { return r.systematic * pmolec_per_du; });
}
double apriori_partial(const DeliveryRecord& r, std::size_t k) { return r.apriori[k] * thickness_cm(k) / 1e15; }
Numbers apriori_column(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) {
    double sum = 0.0;
    for (std::size_t k = 0; k < layers; ++k) sum += apriori_partial(r, k);
    return sum;
  });
}
Numbers avk(const Delivery& d, const T&) {
  return each_layer(d, [](const DeliveryRecord& r, std::size_t k) { return r.avk[k]; });
}
Numbers amf(const Delivery& d, const T&) {
  return each(d, [](const DeliveryRecord& r) { return r.amf; });
}
Numbers apriori_vmr(const Delivery& d, const T&) {
  return each_layer(d, [&d](const DeliveryRecord& r, std::size_t k) { return r.apriori[k] / d.air_density[k] * 1e6; });
}
Numbers apriori_partials(const Delivery& d, const T&) { return each_layer(d, apriori_partial); }

// Appends `part` to a list of parts with ';' between them, as GEOMS lists them.
void joined(std::string& list, std::string_view part) {
  if (!list.empty()) list += ';';
  list += part;
}

Texts profile_source(const Delivery& d) { return {d.profile_sources}; }
Texts air_source(const Delivery&) {
  return {"the air number density of o3avk's station product (number_density) times the layer's thickness"};
}
Texts clouds(const Delivery& d) {
  Texts out;
  for (const DeliveryRecord& r : d.records) out.push_back(r.cloud);
  return out;
}

}  // namespace

const TemplateVersion& template_version(Version v) {
  for (const TemplateVersion& t : versions)
    if (t.version == v) return t;
  return versions[2];
}

const TemplateVersion* template_version(const std::string& number) {
  for (const TemplateVersion& t : versions)
    if (number == t.number) return &t;
  return nullptr;
}

std::string template_name(const TemplateVersion& t) {
  return std::string("GEOMS-TE-UVVIS-DOAS-ZENITH-GAS-") + t.number;
}

const std::vector<GeomsVariable>& geoms_variables() {
  using V = ValueType;
  using D = Depend;
  const char* mjd2k = "0.0;86400.0;s";
  const char* deg = "0.0;1.74533E-2;rad";
  const char* pmolec = "0.0;1.66054E-5;mol m-2";
  const char* one = "0.0;1.0;1";
  const char* given = "the station's extras; the fill value where they give none";
  const char* o3avk = "o3avk's station product, the kernel's record";
  // clang-format off
  static const std::vector<GeomsVariable> list = {
      {"DATETIME", V::double_precision, D::datetime, "MJD2K", mjd2k,
       "Mean time of the measurement; days since 2000-01-01 00:00 UT", o3avk, datetime},
      {"DATETIME.START", V::double_precision, D::datetime, "MJD2K", mjd2k,
       "Start time of the measurement sequence; days since 2000-01-01 00:00 UT",
       "the station's extras; the measurement's time where they give none", start},
      {"DATETIME.STOP", V::double_precision, D::datetime, "MJD2K", mjd2k,
       "Stop time of the measurement sequence; days since 2000-01-01 00:00 UT",
       "the station's extras; the measurement's time where they give none", stop},
      {"INTEGRATION.TIME", V::real, D::datetime, "s", "0.0;1.0;s",
       "Duration of the measurement sequence",
       "DATETIME.STOP less DATETIME.START where the station's extras give both; the fill value elsewhere",
       integration_time},
      {"LATITUDE.INSTRUMENT", V::real, D::constant, "deg", deg,
       "Latitude of the instrument (+ for north, - for south)", o3avk, latitude},
      {"LONGITUDE.INSTRUMENT", V::real, D::constant, "deg", deg,
       "Longitude of the instrument (+ for east, - for west)", o3avk, longitude},
      {"ALTITUDE.INSTRUMENT", V::real, D::constant, "m", "0.0;1.0;m",
       "Altitude of the instrument above sea level",
       "o3avk's station product (o3avk --site-altitude); the fill value where it is unknown", altitude_instrument},
      {"ALTITUDE", V::real, D::altitude, "km", "0.0;1.0E3;m",
       "Altitude of the layers' mid-points", "the kernel's 60 layers of 1 km", altitude},
      {"ALTITUDE.BOUNDARIES", V::real, D::bounds, "km", "0.0;1.0E3;m",
       "Lower and upper edges of the layers", "the kernel's 60 layers of 1 km", bounds},
      {"PRESSURE_INDEPENDENT", V::real, D::datetime_altitude, "hPa", "0.0;1.0E2;kg m-1 s-2",
       "Air pressure at the layers' mid-points", "the profile files the station's extras name; the fill value "
       "elsewhere", pressure},
      {"PRESSURE_INDEPENDENT_SOURCE", V::text, D::constant, "", "",
       "Source of the pressure profiles", "the profile files the station's extras name", nullptr, profile_source},
      {"TEMPERATURE_INDEPENDENT", V::real, D::datetime_altitude, "K", "0.0;1.0;K",
       "Air temperature at the layers' mid-points", "the profile files the station's extras name; the fill value "
       "elsewhere", temperature},
      {"TEMPERATURE_INDEPENDENT_SOURCE", V::text, D::constant, "", "",
       "Source of the temperature profiles", "the profile files the station's extras name", nullptr, profile_source},
      {"COLUMN.PARTIAL_INDEPENDENT", V::real, D::datetime_altitude, "molec cm-2", "0.0;1.66054E-20;mol m-2",
       "Air partial columns of the layers", o3avk, air_column},
      {"COLUMN.PARTIAL_INDEPENDENT_SOURCE", V::text, D::constant, "", "",
       "Source of the air partial columns", "o3avk's station product", nullptr, air_source},
      {"ANGLE.SOLAR_ZENITH.ASTRONOMICAL", V::real, D::datetime, "deg", deg,
       "Astronomical solar zenith angle at the measurement's time (no refraction)", o3avk, solar_zenith},
      {"ANGLE.SOLAR_AZIMUTH", V::real, D::datetime, "deg", deg,
       "Solar azimuth angle at the measurement's time, clockwise from north (0 north, 90 east)",
       "the low-accuracy solar position of o3avk's zenith angle", solar_azimuth},
      {"ANGLE.VIEW_AZIMUTH", V::real, D::datetime, "deg", deg,
       "Viewing azimuth angle of the instrument, clockwise from north",
       "a zenith-sky view has no azimuth: the fill value", none},
      {"ANGLE.VIEW_ZENITH", V::real, D::datetime, "deg", deg, "Viewing zenith angle of the instrument",
       "zenith-sky: 0", zenith_view},
      {"CLOUD.CONDITIONS", V::text, D::datetime, "", "",
       "Cloud conditions: clear-sky, thin clouds, thick clouds or broken clouds", "the station's extras; empty "
       "where they give none", nullptr, clouds},
      {"O3.COLUMN.STRATOSPHERIC_SCATTER.SOLAR.ZENITH", V::real, D::datetime, "Pmolec cm-2", pmolec,
       "Ozone vertical column from the zenith-sky measurements",
       "o3avk's station product, from DU by the station's Dobson unit, 2.6867E16 molec cm-2", column},
      {"O3.COLUMN.STRATOSPHERIC_SCATTER.SOLAR.ZENITH_UNCERTAINTY.RANDOM.STANDARD", V::real, D::datetime,
       "Pmolec cm-2", pmolec, "Random uncertainty of the column (one standard deviation)", given, random},
      {"O3.COLUMN.STRATOSPHERIC_SCATTER.SOLAR.ZENITH_UNCERTAINTY.SYSTEMATIC.STANDARD", V::real, D::datetime,
       "Pmolec cm-2", pmolec, "Systematic uncertainty of the column (one standard deviation)", given, systematic},
      {"O3.COLUMN.STRATOSPHERIC_SCATTER.SOLAR.ZENITH_APRIORI", V::real, D::datetime, "Pmolec cm-2", pmolec,
       "A priori column: the sum of the a priori partial columns", o3avk, apriori_column},
      {"O3.COLUMN.STRATOSPHERIC_SCATTER.SOLAR.ZENITH_AVK", V::real, D::datetime_altitude, "1", one,
       "Column averaging kernel of each layer", o3avk, avk},
      {"O3.COLUMN.STRATOSPHERIC_SCATTER.SOLAR.ZENITH_AMF", V::real, D::datetime, "1", one,
       "Air mass factor of the column", given, amf},
      {"O3.MIXING.RATIO.VOLUME_SCATTER.SOLAR.ZENITH_APRIORI", V::real, D::datetime_altitude, "ppmv", "0.0;1.0E-6;1",
       "A priori ozone volume mixing ratio at the layers' mid-points",
       "o3avk's station product: its a priori number density divided by its air number density", apriori_vmr},
      {"O3.COLUMN.PARTIAL_SCATTER.SOLAR.ZENITH_APRIORI", V::real, D::datetime_altitude, "Pmolec cm-2", pmolec,
       "A priori ozone partial columns of the layers",
       "o3avk's station product: its a priori number density times the layer's thickness", apriori_partials},
  };
  // clang-format on
  return list;
}

std::vector<std::size_t> GeomsVariable::shape(const Delivery& d, const TemplateVersion& t) const {
  const std::size_t n = d.records.size();
  switch (depend) {
    case Depend::constant: return {1};
    case Depend::altitude: return {layers};
    case Depend::datetime: return {n};
    case Depend::datetime_altitude: return {n, layers};
    case Depend::bounds:
      return t.bounds_first ? std::vector<std::size_t>{2, layers} : std::vector<std::size_t>{layers, 2};
  }
  return {};
}

std::vector<const char*> GeomsVariable::dimension_names(const TemplateVersion& t) const {
  switch (depend) {
    case Depend::constant: return {"CONSTANT"};
    case Depend::altitude: return {"ALTITUDE"};
    case Depend::datetime: return {"DATETIME"};
    case Depend::datetime_altitude: return {"DATETIME", "ALTITUDE"};
    case Depend::bounds:
      return t.bounds_first ? std::vector<const char*>{"INDEPENDENT", "ALTITUDE"}
                            : std::vector<const char*>{"ALTITUDE", "INDEPENDENT"};
  }
  return {};
}

const char* GeomsVariable::data_type() const {
  return type == ValueType::real ? "REAL" : type == ValueType::double_precision ? "DOUBLE" : "STRING";
}

VariableData variable_data(const GeomsVariable& v, const Delivery& d, const TemplateVersion& t) {
  VariableData out;
  out.shape = v.shape(d, t);
  if (v.type == ValueType::text) {
    out.texts = v.texts(d);
    for (const std::string& text : out.texts) out.text_length = std::max(out.text_length, text.size());
    return out;
  }
  out.numbers = v.numbers(d, t);
  bool any = false;
  for (double& x : out.numbers) {
    if (!std::isfinite(x)) {
      x = v.fill;
      continue;
    }
    if (v.type == ValueType::real) x = static_cast<double>(static_cast<float>(x));
    out.valid_min = any ? std::min(out.valid_min, x) : x;
    out.valid_max = any ? std::max(out.valid_max, x) : x;
    any = true;
  }
  return out;
}

std::string size_text(const std::vector<std::size_t>& shape) {
  std::string text;
  for (const std::size_t n : shape) joined(text, std::to_string(n));
  return text;
}

std::string depend_text(const GeomsVariable& v, const TemplateVersion& t) {
  std::string text;
  for (const char* name : v.dimension_names(t)) joined(text, name);
  return text;
}

std::vector<std::pair<const char*, std::string>> variable_texts(const GeomsVariable& v, const TemplateVersion& t,
                                                                const VariableData& data) {
  return {{"VAR_NAME", v.name},
          {"VAR_DESCRIPTION", v.description},
          {"VAR_NOTES", v.notes},
          {"VAR_SIZE", size_text(data.shape)},
          {"VAR_DEPEND", depend_text(v, t)},
          {"VAR_DATA_TYPE", v.data_type()},
          {"VAR_UNITS", v.units},
          {"VAR_SI_CONVERSION", v.si_conversion}};
}

Delivery make_delivery(const StationProducts& station, const Extras* extras, ExtrasMatch* match) {
  Delivery d;
  d.latitude = station.latitude;
  d.longitude = station.longitude;
  d.altitude = station.altitude;
  d.air_density = station.air_density;
  // The extras' row of each record: keyed by its product and its place in that product's list.
  std::map<std::pair<std::size_t, long long>, const ExtrasRow*> rows;
  std::vector<std::string> sources;
  std::map<std::string, LayerProfile> profiles;  // each file read once, however many rows name it
  if (extras != nullptr) {
    auto named_product = [&](const ExtrasRow& row, std::size_t p) {
      if (row.product.empty()) return true;
      const std::string& name = station.products[p];
      return row.product == name || row.product == std::filesystem::path(name).filename().string();
    };
    std::map<std::pair<std::size_t, long long>, std::size_t> line_of;
    for (const ExtrasRow& row : extras->rows) {
      const std::string at = extras->shown + ", line " + std::to_string(row.line) + ": ";
      std::vector<std::size_t> holders;  // the products whose list holds the row's record
      std::size_t in_named = 0;
      for (std::size_t p = 0; p < station.products.size(); ++p) {
        if (!named_product(row, p)) continue;
        ++in_named;
        const auto& indices = station.list_indices[p];
        const auto found = std::count(indices.begin(), indices.end(), row.list_index);
        if (found > 1)
          throw IoError(at + "expected list_index " + std::to_string(row.list_index) + " to name one record of " +
                        station.products[p] + ", found " + std::to_string(found) +
                        " (a product merged from several lists: give the products of the lists themselves)");
        if (found == 1) holders.push_back(p);
      }
      if (in_named == 0)
        throw IoError(at + "expected a product among the station products (" + station.products.front() +
                      (station.products.size() > 1 ? ", ..." : "") + "), found '" + files::shown_token(row.product) +
                      "'");
      if (holders.empty())
        throw IoError(at + "expected list_index " + std::to_string(row.list_index) +
                      " to name a record of the station products, found none");
      if (holders.size() > 1)
        throw IoError(at + "expected list_index " + std::to_string(row.list_index) +
                      " to name one record, found one in " + station.products[holders[0]] + " and one in " +
                      station.products[holders[1]] + ": a column product names which");
      const std::pair<std::size_t, long long> key{holders[0], row.list_index};
      if (const auto earlier = line_of.find(key); earlier != line_of.end())
        throw IoError(at + "expected one row for each record, found list_index " + std::to_string(row.list_index) +
                      " a second time (first on line " + std::to_string(earlier->second) + ")");
      line_of[key] = row.line;
      rows[key] = &row;
    }
  }
  for (const StationRecord& s : station.records) {
    DeliveryRecord r;
    r.datetime = r.start = r.stop = s.datetime;
    r.column = s.column;
    r.solar_zenith = s.solar_zenith;
    r.solar_azimuth = solar::solar_azimuth_angle(s.datetime, station.latitude, station.longitude);
    r.avk = s.avk;
    r.apriori = s.apriori;
    r.pressure.fill(NAN);
    r.temperature.fill(NAN);
    if (const auto it = rows.find({s.product, s.list_index}); it != rows.end()) {
      const ExtrasRow& row = *it->second;
      r.random = row.random;
      r.systematic = row.systematic;
      r.amf = row.amf;
      if (!std::isnan(row.start)) r.start = row.start;
      if (!std::isnan(row.stop)) r.stop = row.stop;
      if (!std::isnan(row.start) && !std::isnan(row.stop)) r.integration = (row.stop - row.start) * 86400.0;
      if (r.start > r.stop)
        throw IoError(extras->shown + ", line " + std::to_string(row.line) + ": expected a start no later than the " +
                      "stop, found " + iso_time(r.start) + " after " + iso_time(r.stop) +
                      " (the measurement's time stands for the one not given)");
      r.cloud = row.cloud;
      if (!row.profile.empty()) {
        const std::filesystem::path named(row.profile);
        const std::string path = named.is_absolute() || extras->folder.empty()
                                     ? row.profile
                                     : (std::filesystem::path(extras->folder) / named).string();
        auto profile = profiles.find(path);
        if (profile == profiles.end()) {
          profile = profiles.emplace(path, read_profile(path, files::shown_token(path))).first;
          sources.push_back(row.profile);
          if (match != nullptr) match->profiles.push_back(path);
        }
        r.pressure = profile->second.pressure;
        r.temperature = profile->second.temperature;
        if (match != nullptr) ++match->with_profile;
      }
    }
    d.records.push_back(std::move(r));
  }
  for (const std::string& s : sources) joined(d.profile_sources, s);
  return d;
}

double first_time(const Delivery& d) {
  double t = INFINITY;
  for (const DeliveryRecord& r : d.records) t = std::min(t, r.start);
  return t;
}

double last_time(const Delivery& d) {
  double t = -INFINITY;
  for (const DeliveryRecord& r : d.records) t = std::max(t, r.stop);
  return t;
}

double datetime_now() {
  const auto since_1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return since_1970 / 86400.0 - 10957.0;
}

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string template_file_name(const Metadata& metadata, const Delivery& d, const TemplateVersion& t) {
  return "groundbased_" + lower(metadata.value("DATA_SOURCE")) + "_" + lower(metadata.value("DATA_LOCATION")) + "_" +
         lower(geoms_date(first_time(d))) + "_" + lower(geoms_date(last_time(d), true)) + "_" +
         metadata.value("DATA_FILE_VERSION") + (t.hdf5 ? ".h5" : ".hdf");
}

std::vector<GlobalAttribute> global_attributes(const Metadata& metadata, const Delivery& d, const TemplateVersion& t,
                                               double now) {
  std::string variables;
  for (const GeomsVariable& v : geoms_variables()) joined(variables, v.name);
  const std::map<std::string, std::string> derived = {
      {"DATA_VARIABLES", variables},
      {"DATA_START_DATE", geoms_date(first_time(d))},
      {"DATA_STOP_DATE", geoms_date(last_time(d), true)},
      {"DATA_TEMPLATE", template_name(t)},
      {"FILE_NAME", template_file_name(metadata, d, t)},
      {"FILE_GENERATION_DATE", geoms_date(now)},
      // The version of GEOMS's table of attribute values the attributes follow, and the tool.
      {"FILE_META_VERSION", "04R064;CUSTOM"},
  };
  std::vector<GlobalAttribute> out;
  for (const GlobalAttributeRule& rule : global_attribute_rules()) {
    const auto given = metadata.given.find(rule.name);
    if (rule.given == Given::derived)
      out.push_back({rule.name, derived.at(rule.name)});
    else if (given != metadata.given.end())
      out.push_back({rule.name, given->second.text});
    else if (rule.given == Given::fixed)
      out.push_back({rule.name, rule.value});
  }
  return out;
}

}  // namespace o3avk::geoms
