#include "geoms/geoms_extras.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "files/errors.hpp"
#include "files/text_file.hpp"
#include "geoms/geoms_time.hpp"
#include "textio/whole_token.hpp"

namespace o3avk::geoms {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The lines of a CSV file, each split into its fields, with its number; blank lines left out.
struct CsvLine {
  std::size_t number = 0;
  std::vector<std::string> fields;
};

std::vector<CsvLine> csv_lines(std::string_view text, const std::string& shown) {
  std::vector<CsvLine> lines;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string_view row(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
    at = end == std::string::npos ? text.size() : end + 1;
    ++number;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (number == 1 && row.substr(0, 3) == "\xEF\xBB\xBF") row.remove_prefix(3);  // a byte-order mark
    if (trimmed(row).empty()) continue;
    CsvLine line{number, {}};
    std::string field;
    bool quoted = false, was_quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const char c = row[i];
      if (quoted) {
        if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
          field += '"';
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          field += c;
        }
      } else if (c == '"' && trimmed(field).empty() && !was_quoted) {
        field.clear();
        quoted = was_quoted = true;
      } else if (c == ',') {
        line.fields.push_back(was_quoted ? field : trimmed(field));
        field.clear();
        was_quoted = false;
      } else if (was_quoted && !blank(c)) {
        throw IoError(shown + ", line " + std::to_string(number) + ": expected a comma after a quoted field, found '" +
                      files::shown_token(std::string(1, c)) + "'");
      } else if (!was_quoted) {
        field += c;
      }
    }
    if (quoted)
      throw IoError(shown + ", line " + std::to_string(number) + ": expected a field's closing quote, found none");
    line.fields.push_back(was_quoted ? field : trimmed(field));
    lines.push_back(std::move(line));
  }
  return lines;
}

// A finite number, the whole field; NaN for an empty field; nothing where it is no number.
bool number_of(const std::string& field, double& value) {
  value = NAN;
  if (field.empty()) return true;
  // A plus, which a spreadsheet may write, before the number.
  return textio::whole_token(std::string_view(field).substr(field[0] == '+' ? 1 : 0), value) && std::isfinite(value);
}

}  // namespace

Extras read_extras(const std::string& path, const std::string& shown) {
  // A row per measurement of some 200 bytes: 64 MiB holds a list of 300000.
  return parse_extras(
      files::read_text_file(path, shown, {std::uint64_t{64} << 20, "a table of extras (a row per measurement)"}), shown,
      std::filesystem::path(path).parent_path().string());
}

Extras parse_extras(std::string_view text, const std::string& shown, const std::string& folder) {
  Extras extras;
  extras.shown = shown;
  extras.folder = folder;
  const std::vector<CsvLine> lines = csv_lines(text, shown);
  if (lines.empty()) throw IoError(shown + ": expected a header line naming the columns (list_index, ...), found none");
  const CsvLine& header = lines.front();
  const std::string at_header = shown + ", line " + std::to_string(header.number) + ": ";
  std::vector<int> column_of(header.fields.size(), -1);  // which of extras_columns each field is
  bool keyed = false;
  for (std::size_t f = 0; f < header.fields.size(); ++f) {
    for (std::size_t c = 0; c < std::size(extras_columns); ++c)
      if (header.fields[f] == extras_columns[c]) column_of[f] = static_cast<int>(c);
    if (column_of[f] < 0)
      throw IoError(at_header +
                    "expected columns list_index, product, column_random_uncertainty, "
                    "column_systematic_uncertainty, amf, start, stop, cloud_conditions or profile, found '" +
                    files::shown_token(header.fields[f]) + "'");
    for (std::size_t g = 0; g < f; ++g)
      if (column_of[g] == column_of[f])
        throw IoError(at_header + "expected each column once, found '" + header.fields[f] + "' twice");
    keyed = keyed || column_of[f] == 0;
  }
  if (!keyed) throw IoError(at_header + "expected a column list_index, which keys the rows, found none");
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const CsvLine& line = lines[l];
    const std::string at = shown + ", line " + std::to_string(line.number) + ": ";
    if (line.fields.size() != header.fields.size())
      throw IoError(at + "expected " + std::to_string(header.fields.size()) + " fields, as the header names, found " +
                    std::to_string(line.fields.size()));
    ExtrasRow row;
    row.line = line.number;
    bool has_key = false;
    for (std::size_t f = 0; f < line.fields.size(); ++f) {
      const std::string& field = line.fields[f];
      const char* column = extras_columns[column_of[f]];
      double value = NAN;
      switch (column_of[f]) {
        case 0: {  // list_index
          long long index = -1;
          if (!textio::whole_token(field, index) || index < 0)
            throw IoError(at + "expected a list_index, a whole number from 0, found '" + files::shown_token(field) +
                          "'");
          row.list_index = index;
          has_key = true;
          break;
        }
        case 1: row.product = field; break;
        case 2:
        case 3:
        case 4: {
          const bool amf = column_of[f] == 4;
          if (!number_of(field, value) || (!field.empty() && (amf ? !(value > 0) : !(value >= 0))))
            throw IoError(at + "expected " + column + (amf ? ", a number above 0" : " in DU, a number from 0") +
                          " or nothing, found '" + files::shown_token(field) + "'");
          (column_of[f] == 2 ? row.random : column_of[f] == 3 ? row.systematic : row.amf) = value;
          break;
        }
        case 5:
        case 6:
          if (!field.empty()) {
            value = datetime_of_iso(field);
            if (std::isnan(value))
              throw IoError(at + "expected " + column +
                            " as an ISO 8601 time of UTC (2020-03-15T06:12:30Z), or nothing, found '" +
                            files::shown_token(field) + "'");
          }
          (column_of[f] == 5 ? row.start : row.stop) = value;
          break;
        case 7: {
          bool known = field.empty();
          for (const char* c : cloud_conditions) known = known || field == c;
          if (!known)
            throw IoError(at +
                          "expected cloud_conditions clear-sky, thin clouds, thick clouds, broken clouds or nothing, "
                          "found '" +
                          files::shown_token(field) + "'");
          row.cloud = field;
          break;
        }
        case 8: row.profile = field; break;
      }
    }
    if (!has_key) throw IoError(at + "expected a list_index, found none");
    if (row.start > row.stop)
      throw IoError(at + "expected a start no later than the stop, found " + iso_time(row.start) + " after " +
                    iso_time(row.stop));
    extras.rows.push_back(std::move(row));
  }
  return extras;
}

LayerProfile read_profile(const std::string& path, const std::string& shown) {
  return parse_profile(
      files::read_text_file(path, shown, {std::uint64_t{16} << 20, "a profile (altitude, pressure, temperature)"}),
      shown);
}

LayerProfile parse_profile(std::string_view text, const std::string& shown) {
  const std::vector<CsvLine> lines = csv_lines(text, shown);
  if (lines.empty())
    throw IoError(shown + ": expected a header line naming altitude, pressure and temperature, found none");
  const CsvLine& header = lines.front();
  static const char* names[] = {"altitude", "pressure", "temperature"};
  int place[3] = {-1, -1, -1};
  for (std::size_t f = 0; f < header.fields.size(); ++f) {
    int which = -1;
    for (int c = 0; c < 3; ++c)
      if (header.fields[f] == names[c]) which = c;
    if (which < 0 || place[which] >= 0)
      throw IoError(shown + ", line " + std::to_string(header.number) +
                    ": expected the columns altitude (km), pressure (hPa) and temperature (K), each once, found '" +
                    files::shown_token(header.fields[f]) + "'");
    place[which] = static_cast<int>(f);
  }
  for (int c = 0; c < 3; ++c)
    if (place[c] < 0)
      throw IoError(shown + ", line " + std::to_string(header.number) + ": expected a column " + names[c] +
                    ", found none");
  std::vector<double> z, log_p, t;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const CsvLine& line = lines[l];
    const std::string at = shown + ", line " + std::to_string(line.number) + ": ";
    if (line.fields.size() != header.fields.size())
      throw IoError(at + "expected " + std::to_string(header.fields.size()) + " fields, found " +
                    std::to_string(line.fields.size()));
    double v[3];
    for (int c = 0; c < 3; ++c) {
      const std::string& field = line.fields[static_cast<std::size_t>(place[c])];
      if (!number_of(field, v[c]) || std::isnan(v[c]) || (c > 0 && !(v[c] > 0)))
        throw IoError(at + "expected " +
                      (c == 0   ? "an altitude in km"
                       : c == 1 ? "a pressure in hPa, above 0"
                                : "a temperature in K, above 0") +
                      ", found '" + files::shown_token(field) + "'");
    }
    if (!z.empty() && !(v[0] > z.back()))
      throw IoError(at + "expected altitudes that rise, found " + files::number_text(v[0]) + " km after " +
                    files::number_text(z.back()) + " km");
    z.push_back(v[0]);
    log_p.push_back(std::log(v[1]));
    t.push_back(v[2]);
  }
  if (z.size() < 2)
    throw IoError(shown + ": expected at least two rows of altitude, pressure and temperature, found " +
                  std::to_string(z.size()));
  LayerProfile out;
  std::size_t j = 0;
  for (std::size_t k = 0; k < layers; ++k) {
    const double at = tables::z_mid[k];
    out.pressure[k] = out.temperature[k] = NAN;
    if (at < z.front() || at > z.back()) continue;
    while (j + 2 < z.size() && z[j + 1] < at) ++j;
    const double w = (at - z[j]) / (z[j + 1] - z[j]);
    out.pressure[k] = std::exp(log_p[j] + w * (log_p[j + 1] - log_p[j]));
    out.temperature[k] = t[j] + w * (t[j + 1] - t[j]);
  }
  return out;
}

}  // namespace o3avk::geoms
