#pragma once
// What a product of a run holds, for every writer of one (the netCDF file, the Python module's
// Dataset): its dimensions, its variables with their names, units and descriptions, its global
// attributes, and a measurement's values as it holds them. A layer without a value is NaN, as
// HARP marks a missing value.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "airmass/airmass.hpp"
#include "evaluate/stages.hpp"
#include "input/measurement_list.hpp"
#include "input/run_inputs.hpp"
#include "input/run_settings.hpp"
#include "product/product_order.hpp"
#include "tables/nodes.hpp"

namespace o3avk::product {

// The dimensions: one entry of `time` per measurement (the netCDF file's record dimension), the
// layers, and a layer's two edges.
inline constexpr const char* time_dimension = "time";
inline constexpr const char* vertical_dimension = "vertical";
inline constexpr const char* bounds_dimension = "independent_2";
// The corners of a measurement's footprint, as HARP names the dimension of a polygon of four.
inline constexpr const char* corners_dimension = "independent_4";
inline constexpr std::size_t n_corners = 4;

// What a variable holds.
enum class ProductValue : std::uint8_t {
  // of each measurement
  time,
  datetime,
  day,
  year,
  index,
  list_index,
  column,
  avk,
  prof_nd,
  prof_vmr,
  albedo,
  solar_zenith,
  solar_azimuth,
  scattering_altitude,
  airmass_latitude,
  airmass_longitude,
  airmass_centre_latitude,
  airmass_centre_longitude,
  footprint_latitude,
  footprint_longitude,
  // of the run
  latitude,
  longitude,
  station_name,
  station_altitude,
  wavelength,
  altitude,
  altitude_bounds,
  air_density,
};

// A double; a 32-bit integer; a text (characters along a dimension of its own length, as HARP
// stores a string in netCDF-3).
enum class ProductType : std::uint8_t { real, whole, text };

// The station as a product names it, from the command line (or the Python module's arguments)
// rather than the settings file: its name and its altitude above sea level in m.
struct Station {
  std::string name = "unknown";
  double altitude = std::numeric_limits<double>::quiet_NaN();
};

// What the run's own variables are made of: its settings as read, what its evaluation used of
// them (RunConstants, which a choice may make other than the settings), and the station.
struct RunFacts {
  const input::RunSettings& settings;
  const evaluate::RunConstants& constants;
  const Station& station;
};

// A measurement's values besides its layers. `index` is its record's place in the product,
// `list_index` its place in the list, both from 0; `time` its time coordinate
// (ProductOrder::time).
struct ProductRow {
  double datetime, day, year, column, albedo;
  double index = 0.0, list_index = 0.0, time = 0.0, solar_zenith = 0.0, solar_azimuth = 0.0;
  // What places the record's air mass besides its evaluation: its run's constants (product_row)
  // and settings (place_row).
  const evaluate::RunConstants* run = nullptr;
  const input::RunSettings* settings = nullptr;
  // The air mass, worked out once the first variable of it asks (the rows of a product's writer
  // are each one measurement's, and go to one thread).
  mutable std::shared_ptr<const airmass::AirMass> air_mass = nullptr;
};
// How a variable's values are had: each measurement's from its row (the measurement, its
// place in the product and what follows from its time) or from its record (the evaluation's
// layers); the run's from its facts.
struct ProductSource {
  double (*row)(const ProductRow&) = nullptr;
  evaluate::Layers evaluate::Record::*layers = nullptr;
  std::vector<double> (*run)(const RunFacts&) = nullptr;
  std::string (*text)(const RunFacts&) = nullptr;
  // Of the record's air mass (airmass::air_mass of its row and its evaluation): its values.
  void (*air_mass)(const airmass::AirMass&, double* out) = nullptr;
};
constexpr ProductSource from_row(double (*value)(const ProductRow&)) { return {value, nullptr, nullptr, nullptr}; }
// A field of the row as it stands.
template <double ProductRow::*field>
double row_field(const ProductRow& row) {
  return row.*field;
}
constexpr ProductSource from_record(evaluate::Layers evaluate::Record::*layers) {
  return {nullptr, layers, nullptr, nullptr};
}
constexpr ProductSource from_run(std::vector<double> (*values)(const RunFacts&)) {
  return {nullptr, nullptr, values, nullptr};
}
constexpr ProductSource text_from_run(std::string (*text)(const RunFacts&)) {
  return {nullptr, nullptr, nullptr, text};
}
constexpr ProductSource from_air_mass(void (*values)(const airmass::AirMass&, double* out)) {
  return {nullptr, nullptr, nullptr, nullptr, values};
}

struct ProductVariable {
  ProductValue value;
  ProductSource source;
  const char* name;
  std::vector<const char*> dimensions;  // the slowest varying first; none for a scalar
  const char* units;                    // "" where the value has no unit
  const char* long_name;                // a label, as plots show it
  const char* description;
  // For readers that follow the CF conventions: the standard name where CF has one for the
  // quantity, the axis and direction of a coordinate, and the variable of its cells' edges.
  const char* standard_name = "";
  const char* axis = "";
  const char* positive = "";
  const char* bounds = "";
  const char* calendar = "";  // of a time
  const char* cf_role = "";   // of the station's name: what identifies the time series
  ProductType type = ProductType::real;

  // Whether it holds one value (or one row of layers) per measurement.
  // (By the text: the same literal need not have one address in every translation unit.)
  bool per_measurement() const { return !dimensions.empty() && std::string_view(dimensions[0]) == time_dimension; }
  // The values a measurement has in it: one, one per layer, or one per corner.
  std::size_t values_per_measurement() const {
    if (dimensions.size() < 2) return 1;
    return std::string_view(dimensions[1]) == corners_dimension ? n_corners : tables::n_layers;
  }
  // Whether it has one value per layer.
  bool of_layers() const { return dimensions.size() > 1 && std::string_view(dimensions[1]) == vertical_dimension; }
  // NaN marks a missing value; its _FillValue says so to readers that go by one. The time
  // coordinate has none: it is never missing, as CF asks of a coordinate.
  bool nan_fill() const { return per_measurement() && type == ProductType::real && value != ProductValue::time; }
  // Its text attributes in the order a product writes them: long_name, description and units
  // always, then those of the CF conventions that it has, and the auxiliary coordinates of a
  // variable of each measurement. (A _FillValue, a number, goes beside them where nan_fill().)
  std::vector<std::pair<const char*, const char*>> text_attributes() const;

  // Whether its values come from a measurement's evaluation (its layers), not only from the
  // measurement and its place.
  bool needs_record() const { return source.layers != nullptr || source.air_mass != nullptr; }
  // Of a variable of each measurement: its values_per_measurement() values for the measurement
  // of `row` and `record`; a whole number's as a double.
  void measurement_values(const ProductRow& row, const evaluate::Record& record, double* out) const;
  // Of a numeric variable of the run: its values, the last dimension varying fastest; of a text,
  // the text.
  std::vector<double> run_values(const RunFacts& run) const;
  std::string run_text(const RunFacts& run) const;
};

// The variables in the order a product defines them: always the profile in number density,
// the a priori HARP's smoothing takes, and with the vmr unit in volume mixing ratio as well.
const std::vector<ProductVariable>& product_variables(evaluate::ProfileUnit unit);
// The variable that holds `value` in a product of the unit's.
const ProductVariable& product_variable(evaluate::ProfileUnit unit, ProductValue value);

// What is wrong with a station's name or altitude as given (`given` the text of the altitude),
// or "" where nothing is: a name holds at least one character and no control character; an
// altitude is a number of metres from -500 to 9000.
std::string station_name_problem(std::string_view name);
std::string station_altitude_problem(double altitude, std::string_view given);
// What is wrong with a fixed scattering altitude in km (`given` its text), or "": a number from 0
// to 80, and where the station's altitude in m is known (not NaN), at least 0.5 km above it.
std::string scattering_altitude_problem(double km, std::string_view given, double station_altitude);
// The station's altitude in km, where its air masses' light paths end: 0 where unknown.
double station_altitude_km(const Station& station);

// The global attributes, each a text or a number, in the order a product writes them.
struct ProductAttribute {
  std::string name;
  std::variant<std::string, double> value;
};
struct ProductOrigin {
  const input::RunSettings* settings = nullptr;
  const Station* station = nullptr;
  choices::RunChoices choices;
  // The earliest and latest datetime of the measurements; NaN where none has one (the
  // attributes are then left out).
  double first_datetime = std::numeric_limits<double>::quiet_NaN();
  double last_datetime = std::numeric_limits<double>::quiet_NaN();
  const std::vector<input::FileDigest>* digests = nullptr;  // every input file read, in read order
  std::string command_line;                                 // for the history
};
std::vector<ProductAttribute> product_attributes(const ProductOrigin& origin);
// A line of the history attribute: the UTC time, "[o3avk-VERSION]", the command line.
std::string history_entry(const std::string& command_line);

// The values of the measurement `m` alone (`run` is kept, and must outlive the row).
ProductRow product_row(const evaluate::RunConstants& run, const input::Measurement& m);
// Those of the record of the list's measurement `list_index` (one the product holds): its
// places, its time coordinate, and the sun's zenith angle and azimuth at the site as given in the
// settings (which are kept, and must outlive the row).
void place_row(ProductRow& row, std::uint64_t list_index, const ProductOrder& order,
               const input::RunSettings& settings);

// A layer's value as a product holds it: NaN where the evaluation gave none.
inline double product_layer(double value) {
  return value == evaluate::missing_result ? std::numeric_limits<double>::quiet_NaN() : value;
}
inline void product_layers(const evaluate::Layers& from, double* to) {
  for (std::size_t j = 0; j < from.size(); ++j) to[j] = product_layer(from[j]);
}

}  // namespace o3avk::product
