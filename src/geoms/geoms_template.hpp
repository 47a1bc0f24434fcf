#pragma once
// The GEOMS file of template GEOMS-TE-UVVIS-DOAS-ZENITH-GAS for the station's ozone columns:
// what a delivery holds (the station, and each record with what the extras add), the template's
// versions, and its variables as one table, which the HDF5 and the HDF4 writer both go by.

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "geoms/geoms_extras.hpp"
#include "geoms/geoms_metadata.hpp"
#include "geoms/geoms_station.hpp"

namespace o3avk::geoms {

// The template's versions: 007 in HDF5, 004 and 006 in HDF4, as HARP reads each.
enum class Version : unsigned char { v004, v006, v007 };

struct TemplateVersion {
  Version version;
  const char* number;  // "007"
  bool hdf5;           // the format: HDF5, or HDF4
  // ALTITUDE.BOUNDARIES along [INDEPENDENT;ALTITUDE] (004) rather than [ALTITUDE;INDEPENDENT]
  bool bounds_first;
};
const TemplateVersion& template_version(Version v);
// The version named "007", "006" or "004"; nothing for another name.
const TemplateVersion* template_version(const std::string& number);
// "GEOMS-TE-UVVIS-DOAS-ZENITH-GAS-007": DATA_TEMPLATE, exactly its 34 characters.
std::string template_name(const TemplateVersion& t);

// The value the file holds where the station gave nothing, for every numeric variable, in the
// variable's own type (VAR_FILL_VALUE).
inline constexpr double fill_value = -900000.0;

// One record as the file holds it; NaN (and "") where nothing is known, which the file holds as
// the fill value.
struct DeliveryRecord {
  double datetime = NAN, start = NAN, stop = NAN;  // days since 2000-01-01 (MJD2K)
  double integration = NAN;                        // s: stop less start, where the extras give both
  double column = NAN;                             // DU
  double random = NAN, systematic = NAN;           // the column's uncertainties, DU
  double amf = NAN;
  double solar_zenith = NAN, solar_azimuth = NAN;  // degree
  std::string cloud;
  Layers avk{}, apriori{};           // the kernel; the a priori, molec/cm3
  Layers pressure{}, temperature{};  // hPa, K
};

struct Delivery {
  double latitude = NAN, longitude = NAN, altitude = NAN;  // degrees; m above sea level
  Layers air_density{};                                    // molec/cm3
  std::vector<DeliveryRecord> records;                     // in ascending time
  std::string profile_sources;                             // the profiles' files, ';' between them; "" where none
};

// What a variable holds: 32-bit floats (the template's REAL), doubles (DOUBLE), or text (STRING).
enum class ValueType : unsigned char { real, double_precision, text };

// Along what it varies (VAR_DEPEND).
enum class Depend : unsigned char {
  constant,           // CONSTANT: one value
  altitude,           // ALTITUDE: one per layer
  datetime,           // DATETIME: one per record
  datetime_altitude,  // DATETIME;ALTITUDE: one per record and layer
  bounds,             // ALTITUDE;INDEPENDENT (004: INDEPENDENT;ALTITUDE): a layer's two edges
};

struct GeomsVariable {
  const char* name;
  ValueType type;
  Depend depend;
  const char* units;          // VAR_UNITS
  const char* si_conversion;  // VAR_SI_CONVERSION: "offset;factor;SI unit"
  const char* description;    // VAR_DESCRIPTION
  const char* notes;          // VAR_NOTES: where its values come from
  // Its values, the last dimension varying fastest, NaN where none is known: numbers, or texts.
  std::vector<double> (*numbers)(const Delivery&, const TemplateVersion&) = nullptr;
  std::vector<std::string> (*texts)(const Delivery&) = nullptr;
  double fill = fill_value;

  // The lengths of its dimensions, and their names as VAR_DEPEND joins them.
  std::vector<std::size_t> shape(const Delivery& d, const TemplateVersion& t) const;
  std::vector<const char*> dimension_names(const TemplateVersion& t) const;
  const char* data_type() const;  // VAR_DATA_TYPE: "REAL", "DOUBLE", "STRING"
};

// The template's variables, in the order the file holds them.
const std::vector<GeomsVariable>& geoms_variables();

// The station's records and products made into a delivery: each record with a kernel with the
// extras' row that names it (its uncertainties, air mass factor, start and stop, cloud
// conditions, and the profile file's pressure and temperature), the solar azimuth computed as
// the zenith angle is. Given as `extras` (none where null). An IoError in one line naming the
// extras' file and line for a row that names no record, or more than one, or a record a second
// time; the profile files' own faults name them.
struct ExtrasMatch {
  std::size_t with_profile = 0;       // records with a pressure and temperature profile
  std::vector<std::string> profiles;  // the profile files read, by their paths
};
Delivery make_delivery(const StationProducts& station, const Extras* extras, ExtrasMatch* match = nullptr);

// The global attributes as the file holds them, in the template's order: the metadata's, the
// fixed ones where it gives none, and those that follow from the data (DATA_VARIABLES, the
// dates, DATA_TEMPLATE, FILE_NAME, FILE_GENERATION_DATE at `now`, FILE_META_VERSION).
struct GlobalAttribute {
  std::string name, value;
};
std::vector<GlobalAttribute> global_attributes(const Metadata& metadata, const Delivery& d, const TemplateVersion& t,
                                               double now);

// The file's name as the template builds it from the attributes: "groundbased_" and DATA_SOURCE,
// DATA_LOCATION, DATA_START_DATE and DATA_STOP_DATE in lower case, DATA_FILE_VERSION, ".h5" for
// HDF5 or ".hdf" for HDF4, with '_' between them.
std::string template_file_name(const Metadata& metadata, const Delivery& d, const TemplateVersion& t);

// A variable's values as a writer stores them: numbers with the fill value for those not known,
// the least and greatest of the others (VAR_VALID_MIN and VAR_VALID_MAX; both 0 where there is
// none), rounded to the variable's type; or texts, and the longest one's length (1 at least).
struct VariableData {
  std::vector<std::size_t> shape;
  std::vector<double> numbers;
  double valid_min = 0.0, valid_max = 0.0;
  std::vector<std::string> texts;
  std::size_t text_length = 1;
};
VariableData variable_data(const GeomsVariable& v, const Delivery& d, const TemplateVersion& t);
// A variable's dimensions as VAR_SIZE and VAR_DEPEND give them: "1460;60", "DATETIME;ALTITUDE".
std::string size_text(const std::vector<std::size_t>& shape);
std::string depend_text(const GeomsVariable& v, const TemplateVersion& t);
// A variable's text attributes, in the order the file holds them: VAR_NAME, VAR_DESCRIPTION,
// VAR_NOTES, VAR_SIZE, VAR_DEPEND, VAR_DATA_TYPE, VAR_UNITS, VAR_SI_CONVERSION. (VAR_VALID_MIN,
// VAR_VALID_MAX and VAR_FILL_VALUE follow: numbers in its type, or empty texts for a text.)
std::vector<std::pair<const char*, std::string>> variable_texts(const GeomsVariable& v, const TemplateVersion& t,
                                                                const VariableData& data);

// The data's first and last time: the earliest DATETIME.START, the latest DATETIME.STOP.
double first_time(const Delivery& d);
double last_time(const Delivery& d);

// The current time as a datetime (days since 2000-01-01 UT).
double datetime_now();

}  // namespace o3avk::geoms
