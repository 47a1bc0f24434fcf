/*
 * Defines what a product of a run contains and how each value in it is obtained. The heart is a
 * table of variables, each tying a name, dimensions and descriptive texts to one source: a
 * function of the run, a field of the measurement's row, the layers of its evaluation, or its air
 * mass. A row is first filled by product_row, then by place_row, and only then handed with its
 * record to measurement_values for one variable after another. The variables of the air mass share
 * a result kept in the row, so it is worked out once per row. The rest checks station and
 * scattering altitudes as given and composes the global attributes.
 */
#include "product/product_fields.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "files/errors.hpp"
#include "solar/solar_position.hpp"
#include "tables/nodes.hpp"
#include "version/version.hpp"

namespace o3avk::product {

namespace {

// The values of the run's variables.
std::vector<double> site_latitude(const RunFacts& run) { return {run.settings.site_lat_given}; }
// The longitude as given, not wrapped: 350 stays 350 here, while air_mass_of below works with -10.
std::vector<double> site_longitude(const RunFacts& run) { return {run.settings.site_lon_given}; }
// NaN where the run was given no altitude. station_altitude_km, by contrast, turns that NaN into
// 0.
std::vector<double> station_altitude(const RunFacts& run) { return {run.station.altitude}; }
// The wavelength the evaluation used; settings_wavelength is the settings' as read.
std::vector<double> wavelength(const RunFacts& run) { return {run.constants.wavelength}; }
// The layers come from the tables and not from the run. The unused parameter is there because
// ProductSource::run takes functions of this one signature.
std::vector<double> layer_midpoints(const RunFacts&) {
  return std::vector<double>(tables::z_mid.begin(), tables::z_mid.end());
}
// Two values per layer, lower index first, in the order of the dimensions {vertical,
// independent_2} with the last varying fastest. An inner level therefore appears twice: levels 0,
// 5, 10 would give 0, 5, 5, 10.
std::vector<double> layer_edges(const RunFacts&) {
  std::vector<double> edges;
  // The last turn reads z_level[n_layers], so the table of levels must have one entry more than
  // there are layers.
  for (std::size_t j = 0; j < static_cast<std::size_t>(tables::n_layers); ++j) {
    edges.push_back(tables::z_level[j]);
    edges.push_back(tables::z_level[j + 1]);
  }
  return edges;
}
// The same divisors by which the evaluation forms its mixing ratios, so that a reader can turn one
// a priori profile into the other with the product alone.
std::vector<double> air_number_density(const RunFacts&) {
  const evaluate::Layers& density = evaluate::vmr_divisors();
  return std::vector<double>(density.begin(), density.end());
}
std::string station_name(const RunFacts& run) { return run.station.name; }

// How fast the sun's azimuth turns as its zenith angle changes, degrees per degree, at a time
// (days since 2000-01-01) at a site: from their changes over a minute around it. 0 where the two
// do not move (a pole at an equinox).
double azimuth_rate(double datetime, double latitude, double longitude) {
  // In days, as the times are: about 0.000347. The two samples are thus one minute apart, centred
  // on the given time.
  constexpr double half_minute = 30.0 / 86400.0;
  const double before = solar::solar_azimuth_angle(datetime - half_minute, latitude, longitude);
  const double after = solar::solar_azimuth_angle(datetime + half_minute, latitude, longitude);
  const double zenith_change = solar::solar_zenith_angle(datetime + half_minute, latitude, longitude) -
                               solar::solar_zenith_angle(datetime - half_minute, latitude, longitude);
  // The remainder takes the short way round north: from 359.9 to 0.1 the plain difference is
  // -359.8, which becomes 0.2. The length of the interval cancels out, as both changes are over
  // the same minute.
  const double rate = std::remainder(after - before, 360.0) / zenith_change;
  // No change in either angle gives 0/0, which is NaN and becomes 0 here; so does an angle that is
  // itself NaN.
  return std::isnan(rate) ? 0.0 : rate;
}

// The record's air mass, once for all the variables of it.
const airmass::AirMass& air_mass_of(const ProductRow& row, const evaluate::Record& record) {
  // Filled on the first call and kept, whatever record comes later. A row must therefore always be
  // passed with the same record, and not be reused for another measurement without clearing
  // air_mass.
  if (!row.air_mass) {
    auto mass = std::make_shared<airmass::AirMass>();
    // A row that has not been through both product_row and place_row gets a default AirMass, and
    // that one is kept too: setting the pointers afterwards does not bring about a new
    // calculation.
    if (row.run != nullptr && row.settings != nullptr) {
      const double lat = row.settings->site_lat_given, lon = row.settings->site_lon_given;
      airmass::Layers avk, apriori;
      // Layers without a value go in as NaN, just as the product holds them. Passed on raw, the
      // missing_result marker would count as an ordinary number in the kernel's weights.
      product_layers(record.avk, avk.data());
      product_layers(record.prof_nd, apriori.data());
      // The angles are the row's own, set by place_row, so the air mass and the solar angle
      // variables of a record agree. The rate is worked out from datetime, not from the adjusted
      // time coordinate.
      const airmass::Sun sun{row.solar_zenith, row.solar_azimuth, azimuth_rate(row.datetime, lat, lon)};
      const choices::RunChoices& c = row.run->choices;
      // The wavelength is the one the evaluation used, not the one in the settings. The site's
      // longitude is brought into -180 ... 180 in the call below: 350 becomes -10, and 190 becomes
      // -170.
      const airmass::Geometry geometry{row.run->wavelength, c.station_altitude, c.scattering_altitude};
      *mass = airmass::air_mass({lat, std::remainder(lon, 360.0)}, sun, geometry, avk, apriori);
    }
    // Assigning from a const row works because air_mass is mutable. Copies of the row made after
    // this share the same result.
    row.air_mass = std::move(mass);
  }
  // The reference is good only as long as a row still holds this air mass.
  return *row.air_mass;
}

// The values of the air mass's variables.
void scattering_altitude(const airmass::AirMass& m, double* out) { *out = m.scattering_altitude; }
// Like the other functions of this group, it trusts `out` to have room for the variable's
// values_per_measurement() values, here one per layer.
void layer_latitudes(const airmass::AirMass& m, double* out) { std::copy(m.latitude.begin(), m.latitude.end(), out); }
void layer_longitudes(const airmass::AirMass& m, double* out) {
  std::copy(m.longitude.begin(), m.longitude.end(), out);
}
void centre_latitude(const airmass::AirMass& m, double* out) { *out = m.centre.latitude; }
void centre_longitude(const airmass::AirMass& m, double* out) { *out = m.centre.longitude; }
// Four values, in the same corner order as corner_longitudes, so that equal positions in the two
// make one corner.
void corner_latitudes(const airmass::AirMass& m, double* out) {
  std::copy(m.corner_latitude.begin(), m.corner_latitude.end(), out);
}
void corner_longitudes(const airmass::AirMass& m, double* out) {
  std::copy(m.corner_longitude.begin(), m.corner_longitude.end(), out);
}

// Builds the list for one unit, in the order products write it. Entries are filled by position in
// the order of ProductVariable's fields, so one that sets a late field has to give "" for those it
// skips: index passes six of them to reach its type. A field added in the middle of the struct
// would shift the texts of these entries, and most would still compile, being all const char*.
std::vector<ProductVariable> variables(bool vmr) {
  // Short names for the table. The dimensions decide how many values a measurement has: {t} gives
  // one, {t, v} one per layer and {t, corners} four.
  const char* t = time_dimension;
  const char* v = vertical_dimension;
  const char* corners = corners_dimension;
  const char* time_units = "days since 2000-01-01";
  // The calendar input::datetime_of counts days in; without it CF readers take the standard
  // one, Julian before 1582, and put year 1500 day 1 on 23 December 1499.
  const char* calendar = "proleptic_gregorian";
  // A row to a variable, as a table reads.
  // clang-format off
  std::vector<ProductVariable> list = {
      // The times twice: HARP goes by `datetime`, while a variable named after its dimension is
      // what CF readers (xarray) index by, which must increase strictly.
      {ProductValue::time, from_row(row_field<&ProductRow::time>), "time", {t}, time_units, "time",
       "time of the measurement, as in datetime, but strictly increasing, as readers of the CF conventions index "
       "by it: a measurement whose datetime is not later than the one before it is put 1 ms after that one",
       "time", "T", "", "", calendar},
      {ProductValue::datetime, from_row(row_field<&ProductRow::datetime>), "datetime", {t}, time_units,
       "time of the measurement",
       "time of the measurement from its year and day number as read; day 1.0 is 1 January 00:00 UT; the "
       "product holds the measurements in time order",
       "", "", "", "", calendar},
      {ProductValue::day, from_row(row_field<&ProductRow::day>), "day_of_year", {t}, "", "day of the year",
       "day number of the measurement as read (fractions allowed)"},
      {ProductValue::year, from_row(row_field<&ProductRow::year>), "year", {t}, "", "year",
       "year of the measurement as read"},
      // HARP's collocation goes by `index`, which it takes to count the records in order.
      {ProductValue::index, from_row(row_field<&ProductRow::index>), "index", {t}, "", "record number",
       "position of the record in the product, from 0", "", "", "", "", "", "", ProductType::whole},
      {ProductValue::list_index, from_row(row_field<&ProductRow::list_index>), "list_index", {t}, "",
       "position in the measurement list",
       "position of the measurement in the list, from 0 (the record's line in the text files, from the first after "
       "their header)",
       "", "", "", "", "", "", ProductType::whole},
      {ProductValue::latitude, from_run(site_latitude), "latitude", {}, "degree_north", "station latitude",
       "site latitude as given in the run settings", "latitude"},
      {ProductValue::longitude, from_run(site_longitude), "longitude", {}, "degree_east", "station longitude",
       "site longitude as given in the run settings", "longitude"},
      {ProductValue::station_name, text_from_run(station_name), "location_name", {}, "", "station name",
       "name of the station as given to the run (--site-name); \"unknown\" where none was", "", "", "", "", "",
       "timeseries_id", ProductType::text},
      {ProductValue::station_altitude, from_run(station_altitude), "sensor_altitude", {}, "m", "station altitude",
       "altitude of the station above sea level as given to the run (--site-altitude); NaN where none was",
       "surface_altitude"},
      {ProductValue::wavelength, from_run(wavelength), "wavelength", {}, "nm", "wavelength",
       "wavelength of the measurements, as the evaluation took it", "radiation_wavelength"},
      {ProductValue::altitude, from_run(layer_midpoints), "altitude", {v}, "km", "altitude",
       "altitude of the layer mid-points", "altitude", "", "up", "altitude_bounds"},
      {ProductValue::altitude_bounds, from_run(layer_edges), "altitude_bounds", {v, bounds_dimension}, "km",
       "altitude of the layer edges", "altitude of the layer edges"},
      {ProductValue::air_density, from_run(air_number_density), "number_density", {v}, "molec/cm3",
       "air number density",
       "air number density at the layer mid-points, by which the volume mixing ratio is formed"},
      {ProductValue::column, from_row(row_field<&ProductRow::column>), "O3_column_number_density", {t}, "DU",
       "ozone column", "measured ozone vertical column", "atmosphere_mole_content_of_ozone"},
      {ProductValue::avk, from_record(&evaluate::Record::avk), "O3_column_number_density_avk", {t, v}, "",
       "ozone column averaging kernel",
       "ozone column averaging kernel of the measurement; NaN where the measured column lies outside the usable "
       "table nodes"},
      {ProductValue::prof_nd, from_record(&evaluate::Record::prof_nd), "O3_number_density_apriori", {t, v}, "molec/cm3",
       "a priori ozone number density",
       "ozone profile of the climatology that belongs to the kernel, as number density (the climatology's own "
       "quantity); NaN where the kernel has no value"},
  };
  // Added here so that the optional profile follows directly after the one in number density. What
  // comes after it is appended for the same reason, since the order of the list is the order in
  // the product.
  if (vmr)
    list.push_back({ProductValue::prof_vmr, from_record(&evaluate::Record::prof), "O3_volume_mixing_ratio_apriori",
                    {t, v}, "ppv", "a priori ozone volume mixing ratio",
                    "ozone profile of the climatology that belongs to the kernel, as volume mixing ratio: the number "
                    "density divided by number_density; NaN where the kernel has no value"});
  list.push_back({ProductValue::albedo, from_row(row_field<&ProductRow::albedo>), "surface_albedo", {t}, "",
                  "ground albedo", "ground albedo the measurement used (monthly map or fixed value)",
                  "surface_albedo"});
  // This angle and the azimuth below are 0 in a row until place_row has set them.
  list.push_back({ProductValue::solar_zenith, from_row(row_field<&ProductRow::solar_zenith>), "solar_zenith_angle",
                  {t}, "degree", "solar zenith angle",
                  "astronomical solar zenith angle at the site at the time of the measurement (no refraction)",
                  "solar_zenith_angle"});
  list.push_back({ProductValue::solar_azimuth, from_row(row_field<&ProductRow::solar_azimuth>), "solar_azimuth_angle",
                  {t}, "degree", "solar azimuth angle",
                  "azimuth of the sun at the site at the time of the measurement, clockwise from north (90 east), 0 ... "
                  "360, from the same solar position as solar_zenith_angle",
                  "solar_azimuth_angle"});
  // Where the measurement looks (airmass/airmass.hpp): single scattering on straight rays, no
  // refraction, one scattering altitude per record.
  const char* none_without_kernel = "; NaN where the record has no kernel, or the sun's ray from the scattering "
                                    "altitude would meet the ground";
  // The descriptions are kept as bare const char*, so texts put together at run time must outlive
  // every list that points to them. As statics they last until the program ends; plain locals
  // would leave the list with dangling pointers on return.
  static const std::string scattering = std::string(
      "altitude above sea level at which sunlight is taken to be scattered into the zenith (single scattering on "
      "straight rays): the single-scattering table's at the wavelength and the solar zenith angle, or the run's "
      "--scattering-altitude, never below the station's altitude + 0.5 km") + none_without_kernel;
  static const std::string layer_point = std::string(
      "of each layer's air-mass point: where the sun's straight ray, scattered into the zenith at "
      "scattering_altitude, crosses the layer's mid-point altitude (its tangent point where it dips below the layer "
      "first; the station, below the scattering altitude, where it does not), along solar_azimuth_angle; NaN where "
      "the layer has no kernel, where the record has none, or where the sun's ray from the scattering altitude would "
      "meet the ground");
  // The shared text starts with "of", so that a leading word makes a description for each
  // coordinate. These statics are initialised in the order they stand, so layer_point has to come
  // first.
  static const std::string layer_lat_text = "latitude " + layer_point, layer_lon_text = "longitude " + layer_point;
  static const std::string centre = std::string(
      "of the air mass's centre: along solar_azimuth_angle at the mean distance of the layers' points weighted by "
      "the kernel times the a priori times the part of the layer above the station") + none_without_kernel;
  static const std::string centre_lat_text = "latitude " + centre, centre_lon_text = "longitude " + centre;
  static const std::string footprint = std::string(
      "of the four corners of the air mass's footprint, counter-clockwise from above (HARP's polygon of an area): a "
      "band along solar_azimuth_angle centred on the air mass's centre, as long as the 10 to 90 % range of the "
      "weight along the track, its half-width the greater of 50 km and half the centre's sideways sweep while the "
      "solar zenith angle moves by 5 degrees") + none_without_kernel;
  static const std::string corner_lat_text = "latitudes " + footprint, corner_lon_text = "longitudes " + footprint;
  // From here on the values come from the air mass, so needs_record() is true for these variables,
  // even for those with a single value per measurement.
  list.push_back({ProductValue::scattering_altitude, from_air_mass(scattering_altitude), "scattering_altitude", {t},
                  "km", "scattering altitude", scattering.c_str()});
  list.push_back({ProductValue::airmass_latitude, from_air_mass(layer_latitudes), "airmass_latitude", {t, v},
                  "degree_north", "air-mass latitude of the layer", layer_lat_text.c_str()});
  list.push_back({ProductValue::airmass_longitude, from_air_mass(layer_longitudes), "airmass_longitude", {t, v},
                  "degree_east", "air-mass longitude of the layer", layer_lon_text.c_str()});
  list.push_back({ProductValue::airmass_centre_latitude, from_air_mass(centre_latitude), "airmass_centre_latitude",
                  {t}, "degree_north", "air-mass centre latitude", centre_lat_text.c_str()});
  list.push_back({ProductValue::airmass_centre_longitude, from_air_mass(centre_longitude), "airmass_centre_longitude",
                  {t}, "degree_east", "air-mass centre longitude", centre_lon_text.c_str()});
  // The second dimension is what makes values_per_measurement() return 4 instead of the number of
  // layers, and it keeps of_layers() false, so no altitude appears among its coordinates.
  list.push_back({ProductValue::footprint_latitude, from_air_mass(corner_latitudes), "latitude_bounds", {t, corners},
                  "degree_north", "air-mass footprint latitudes", corner_lat_text.c_str()});
  list.push_back({ProductValue::footprint_longitude, from_air_mass(corner_longitudes), "longitude_bounds",
                  {t, corners}, "degree_east", "air-mass footprint longitudes", corner_lon_text.c_str()});
  // clang-format on
  return list;
}

}  // namespace

// The pairs point to the variable's own texts and to literals; nothing is copied.
std::vector<std::pair<const char*, const char*>> ProductVariable::text_attributes() const {
  // These three are written even when empty, so a variable without a unit carries units "".
  std::vector<std::pair<const char*, const char*>> list = {
      {"long_name", long_name}, {"description", description}, {"units", units}};
  // Only those that are set are added. The altitude gets standard_name, positive and bounds but no
  // axis; the time gets calendar, standard_name and axis.
  for (const auto& cf :
       {std::pair{"calendar", calendar}, std::pair{"standard_name", standard_name}, std::pair{"axis", axis},
        std::pair{"positive", positive}, std::pair{"bounds", bounds}, std::pair{"cf_role", cf_role}})
    if (*cf.second != '\0') list.push_back(cf);
  // One time series at one station: every variable of the measurements has the station's place
  // and name beside it, those of the layers also the layers' altitude.
  if (per_measurement() && value != ProductValue::time)
    list.emplace_back("coordinates", of_layers() ? "altitude latitude longitude sensor_altitude location_name"
                                                 : "latitude longitude sensor_altitude location_name");
  // Readers decode the characters as text rather than as bytes.
  if (type == ProductType::text) list.emplace_back("_Encoding", "utf-8");
  // The time coordinate gets no "coordinates" attribute, and neither do the run's variables, which
  // are themselves what that attribute names.
  return list;
}

// Both lists are built on the first call, whichever unit is asked for, and live until the program
// ends, so references to them and to their variables stay valid. Initialising the statics is
// thread-safe in C++.
const std::vector<ProductVariable>& product_variables(evaluate::ProfileUnit unit) {
  static const std::vector<ProductVariable> vmr = variables(true);
  static const std::vector<ProductVariable> number_density = variables(false);
  // Any unit other than vmr gets the list without the mixing ratio.
  return unit == evaluate::ProfileUnit::vmr ? vmr : number_density;
}

// Searches the list from the front. Every ProductValue is in the vmr list; the other lacks only
// prof_vmr, so asking for that one without the vmr unit is what ends in the exception.
const ProductVariable& product_variable(evaluate::ProfileUnit unit, ProductValue value) {
  for (const ProductVariable& v : product_variables(unit))
    if (v.value == value) return v;
  throw std::logic_error("a product of this unit holds no such variable");
}

std::string station_name_problem(std::string_view name) {
  if (name.empty()) return "a station name needs at least one character";
  // Goes byte by byte. The cast matters where char is signed: the bytes of UTF-8 letters beyond
  // ASCII would be negative and fall below 0x20. So "é" (C3 A9) passes, while a tab (09) is
  // refused.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return "a station name holds no control characters, found '" + files::shown_token(name) + "'";
  return "";
}

std::string station_altitude_problem(double altitude, std::string_view given) {
  // Written as a negated range so that NaN is refused too, since each comparison with NaN is
  // false. Both ends are allowed.
  if (!(altitude >= -500.0 && altitude <= 9000.0))
    return "a station altitude is a number of metres from -500 to 9000, found '" + files::shown_token(given) + "'";
  return "";
}

std::string scattering_altitude_problem(double km, std::string_view given, double station_altitude) {
  // NaN is refused here by the same negated form, which leaves the comparison below with a real
  // number.
  if (!(km >= 0.0 && km <= 80.0))
    return "a scattering altitude is a number of km from 0 to 80, found '" + files::shown_token(given) + "'";
  // The station's altitude is in m and the scattering altitude in km, hence the division. A
  // station at 3000 m needs at least 3.5 km: 3.4 is refused and 3.5 accepted. With an unknown
  // station altitude only the range above counts.
  if (!std::isnan(station_altitude) && km < station_altitude / 1000.0 + 0.5) {
    // snprintf cuts the message off at 159 characters if the token is long, and returning the
    // buffer copies it into a string.
    char text[160];
    std::snprintf(text, sizeof text, "%s km lies less than 0.5 km above the station's altitude, %g m",
                  files::shown_token(given).c_str(), station_altitude);
    return text;
  }
  return "";
}

// For the light path's geometry, which needs a number: 2500 m gives 2.5. The product's own
// sensor_altitude keeps the NaN, so an unknown altitude is still seen as unknown there.
double station_altitude_km(const Station& station) {
  return std::isnan(station.altitude) ? 0.0 : station.altitude / 1000.0;
}

// The time is that of the call, so two calls for the same run can give different lines.
std::string history_entry(const std::string& command_line) {
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::tm utc{};
  // gmtime_r fills the caller's own struct, where gmtime would use one shared between threads. The
  // stamp takes 20 characters and its terminator, well within the buffer.
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string tag = version::version_text();  // "o3avk <version>\n"
  // Relies on the form of version_text: the last character must be the line break, and there must
  // be a space for the next line to replace, as find would otherwise give an index outside the
  // string.
  tag.pop_back();
  tag[tag.find(' ')] = '-';  // "o3avk-<version>", as HARP's tools write "harp-1.16"
  return std::string(stamp) + " [" + tag + "] " + command_line;
}

// settings and station must be set, as they are dereferenced without a test; digests may be null.
// The order of the calls below is the order in the product.
std::vector<ProductAttribute> product_attributes(const ProductOrigin& origin) {
  std::vector<ProductAttribute> list;
  // HARP's conventions, and those of CF for one station's time series.
  list.push_back({"Conventions", std::string("HARP-1.0 CF-1.8")});
  list.push_back({"featureType", std::string("timeSeries")});
  // Only the first datetime is tested, and both are written or neither, so the two have to be set
  // together.
  if (!std::isnan(origin.first_datetime)) {
    list.push_back({"datetime_start", origin.first_datetime});
    list.push_back({"datetime_stop", origin.last_datetime});
  }
  list.push_back({"history", history_entry(origin.command_line)});
  std::string version = version::version_text();  // "o3avk <version>"
  // Only the line break goes; unlike the tag in the history, the source keeps the space between
  // name and version.
  version.pop_back();
  list.push_back({"source", version});
  for (const auto& [name, value] : choices::choice_attributes(origin.choices)) list.push_back({name, value});
  const input::RunSettings& s = *origin.settings;
  // This and the next entries record the settings as read, which can differ from what the
  // evaluation used: the variable `wavelength` comes from the run's constants.
  list.push_back({"settings_wavelength", s.wavelength});
  list.push_back({"settings_latitude", s.site_lat_given});
  list.push_back({"settings_longitude", s.site_lon_given});
  // An attribute is either a text or a double, so the options that are not doubles are cast.
  list.push_back({"settings_albedo_mode", static_cast<double>(s.albedo_mode)});
  list.push_back({"settings_ground_albedo", s.ground_albedo});
  list.push_back({"settings_measurement_file", s.measurement_file});
  list.push_back({"settings_progress_option", static_cast<double>(s.progress_option)});
  list.push_back({"settings_unit_option", static_cast<double>(s.unit_option)});
  // The name and altitude carry the settings_ prefix like the others but come from the Station.
  // The altitude is NaN where none was given.
  list.push_back({"settings_site_name", origin.station->name});
  list.push_back({"settings_site_altitude", origin.station->altitude});
  std::string digests;
  // One line per file, the digest, two spaces and the name, which is the form sha256sum prints and
  // its -c option reads. With no digests the attribute is still written, as an empty text.
  if (origin.digests != nullptr)
    for (const auto& [file, digest] : *origin.digests) digests += digest + "  " + file + "\n";
  list.push_back({"input_files_sha256", digests});
  return list;
}

// The first of two steps: place, time coordinate and solar angles keep their defaults until
// place_row.
ProductRow product_row(const evaluate::RunConstants& run, const input::Measurement& m) {
  // Filled by position: datetime, day, year, column, albedo. All are doubles, so a swapped pair
  // would compile without complaint. The reduced day serves only to find the albedo; the row keeps
  // the day as read.
  ProductRow row{input::datetime_of(m.year, m.day), m.day, m.year, m.column,
                 evaluate::albedo_in_use(run, evaluate::reduce_day(m.day))};
  row.run = &run;
  return row;
}

// The second step, which needs the datetime that product_row set. It has to come before any air
// mass variable is asked for, as air_mass_of keeps its first result.
void place_row(ProductRow& row, std::uint64_t list_index, const ProductOrder& order,
               const input::RunSettings& settings) {
  // Places are held as doubles like the row's other values, which is exact for whole numbers up to
  // 2^53.
  row.index = static_cast<double>(order.place(list_index));
  row.list_index = static_cast<double>(list_index);
  row.time = order.time(list_index, row.datetime);
  // The sun is placed at the measured datetime, not at row.time, which may have been shifted to
  // keep the coordinate increasing.
  row.solar_zenith = solar::solar_zenith_angle(row.datetime, settings.site_lat_given, settings.site_lon_given);
  row.solar_azimuth = solar::solar_azimuth_angle(row.datetime, settings.site_lat_given, settings.site_lon_given);
  row.settings = &settings;
}

// Each variable in the table has exactly one source, so the order of the tests does not matter.
// Variables of the run match none of them and leave `out` untouched; those of the row do not look
// at the record.
void ProductVariable::measurement_values(const ProductRow& row, const evaluate::Record& record, double* out) const {
  if (source.layers != nullptr)
    product_layers(record.*source.layers, out);
  else if (source.air_mass != nullptr)
    source.air_mass(air_mass_of(row, record), out);
  else if (source.row != nullptr)
    *out = source.row(row);
}

// Empty for variables of the measurements and also for the station's name, whose value comes from
// run_text instead.
std::vector<double> ProductVariable::run_values(const RunFacts& run) const {
  return source.run != nullptr ? source.run(run) : std::vector<double>{};
}

// Empty for every variable that is not a text. An empty result is not an error, so a caller should
// go by the variable's type.
std::string ProductVariable::run_text(const RunFacts& run) const {
  return source.text != nullptr ? source.text(run) : std::string();
}

}  // namespace o3avk::product
