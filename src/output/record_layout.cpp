#include "output/record_layout.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "tables/nodes.hpp"
#include "textio/fixed_width.hpp"

namespace o3avk::output {

namespace {

// Degree sign as the single byte 0xB0 (Latin-1).
const std::string degree = "\xB0";

std::string position_lines(const input::RunSettings& s) {
  return "% Latitude (" + degree + ")                    : " + textio::fixed2_field(6, s.site_lat_given) + "\r\n" +
         "% Longitude (" + degree + ")                   : " + textio::fixed2_field(6, s.site_lon_given) + "\r\n" +
         "% Wavelength (nm)                 : " + textio::fixed2_field(6, s.wavelength) + "\r\n";
}

static_assert(record_columns.layer.first + record_columns.layer_step * (tables::n_layers - 1) +
                      static_cast<std::size_t>(record_columns.layer.width) ==
                  record_length,
              "the last layer value ends the record");
static_assert(record_columns.layer_step == static_cast<std::size_t>(record_columns.layer.width) + 1,
              "one blank between layer values");

}  // namespace

std::string avk_header(const input::RunSettings& settings) {
  return "% O3 column averaging kernels\r\n" + position_lines(settings) +
         "% Year Day number   O3 vertical column (DU)   O3 column AVK (altitude range: 0.5-59.5km/step 1km)\r\n";
}

std::string prof_header(const input::RunSettings& settings, evaluate::ProfileUnit unit) {
  const char* unit_name = unit == evaluate::ProfileUnit::number_density ? "molec/cm3" : "vmr";
  return "% O3 profiles corresponding to averaging kernels\r\n" + position_lines(settings) +
         "% Year Day number   O3 vertical column (DU)   O3 vertical profile (altitude range: 0.5-59.5km/step 1km; "
         "unit: " +
         unit_name + ") \r\n";
}

void format_record(char* line, double year, double day, double column, const double* values) {
  constexpr RecordColumns f = record_columns;
  // Blanks up to the first layer value; the fields fill their own widths, and each layer
  // value writes the blank before it.
  std::memset(line, ' ', f.layer.first);
  textio::put_year(line + f.year.first, year);
  textio::put_fixed2(line + f.day.first, f.day.width, day);
  textio::put_fixed2(line + f.column.first, f.column.width, column);
  for (int i = 0; i < tables::n_layers; ++i) {
    char* field = line + f.layer.first + f.layer_step * static_cast<std::size_t>(i);
    field[-1] = ' ';
    textio::put_e104(field, values[i]);
  }
  line[record_length] = '\r';
  line[record_length + 1] = '\n';
}

std::string progress_lines(double year, double day) {
  const std::string year_text = textio::year_field(year);
  std::string line(12 - year_text.size(), ' ');
  line += year_text;
  line += "   ";
  char buffer[64];
  std::to_chars_result result{};
  if (std::isfinite(day) && std::fabs(day) < 1e15) {
    // Seventeen significant digits in fixed point, as free-format output shows a double.
    const int whole_digits = std::fabs(day) < 1.0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(day)))) + 1;
    result = std::to_chars(buffer, buffer + sizeof buffer, day, std::chars_format::fixed, 17 - whole_digits);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, day, std::chars_format::general, 17);
  }
  line.append(buffer, result.ptr);
  line += "\n \n";
  return line;
}

}  // namespace o3avk::output
