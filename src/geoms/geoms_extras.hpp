#pragma once
// What the station knows of its measurements beyond the product: a table (CSV) keyed by the
// record's line in the measurement list, with the column's uncertainties, the air mass factor,
// the measurement's start and stop, the cloud conditions and a pressure and temperature profile;
// and those profiles, tables of altitude, pressure and temperature.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "geoms/geoms_station.hpp"

namespace o3avk::geoms {

// The cloud conditions the template takes ("" where none was told).
inline constexpr const char* cloud_conditions[] = {"clear-sky", "thin clouds", "thick clouds", "broken clouds"};

// One row of the extras: NaN and "" where the row gives nothing.
struct ExtrasRow {
  std::size_t line = 0;
  std::string product;                    // the station product it belongs to (its name as given, or its file name)
  long long list_index = 0;               // the record's line in the measurement list, from 0
  double random = NAN, systematic = NAN;  // the column's uncertainties, DU
  double amf = NAN;                       // the column's air mass factor
  double start = NAN, stop = NAN;         // days since 2000-01-01
  std::string cloud;                      // one of cloud_conditions, or ""
  std::string profile;                    // the profile file, as the row names it
};

struct Extras {
  std::string shown;   // as messages name the file
  std::string folder;  // where a profile named by a relative path lies: the extras' own folder
  std::vector<ExtrasRow> rows;
};

// The columns the extras may hold; list_index is the one each must.
inline constexpr const char* extras_columns[] = {
    "list_index",       "product", "column_random_uncertainty", "column_systematic_uncertainty", "amf", "start", "stop",
    "cloud_conditions", "profile"};

// Reads the extras `path` (named `shown`): a header line naming its columns (in any order, each
// once, list_index among them), then one row per record; fields separated by commas, a field in
// double quotes where it holds one ("" for a quote within), blanks around a field ignored, an
// empty field for nothing, blank lines skipped. An IoError in one line naming the file and the
// line: an unknown or repeated column, a row of another number of fields, a list_index that is
// not a whole number from 0, an uncertainty that is not a number from 0 or an air mass factor
// not one above 0, a start or stop that is no ISO 8601 time of UTC, a start after the stop,
// cloud conditions the template does not name.
Extras read_extras(const std::string& path, const std::string& shown);
// The same of the file's text, in `folder`.
Extras parse_extras(std::string_view text, const std::string& shown, const std::string& folder);

// The pressure (hPa) and temperature (K) at the layers' mid-points.
struct LayerProfile {
  Layers pressure{}, temperature{};
};

// Reads the profile `path` (named `shown`): a CSV with the columns altitude (km), pressure (hPa)
// and temperature (K) in any order, its altitudes rising. Each layer's mid-point between two of
// its altitudes takes the pressure interpolated in its logarithm and the temperature linearly;
// a layer outside the profile's altitudes takes neither (NaN). An IoError in one line naming the
// file and the line: another column, a value that is not a number (above 0 for pressure and
// temperature), altitudes that do not rise, fewer than two rows.
LayerProfile read_profile(const std::string& path, const std::string& shown);
LayerProfile parse_profile(std::string_view text, const std::string& shown);

}  // namespace o3avk::geoms
