#pragma once
// What the two output files and the progress echo look like: five header lines each, then one
// 706-character record per measurement, every line ended by CR LF.

#include <cstddef>
#include <string>

#include "evaluate/run_constants.hpp"
#include "input/run_settings.hpp"

namespace o3avk::output {

// The fields of a record, left to right: first character and width. The layer values follow
// one another `layer_step` characters apart, each after a blank.
struct RecordField {
  std::size_t first;
  int width;
};
struct RecordColumns {
  RecordField year{0, 6};     // I6, truncated toward zero
  RecordField day{7, 7};      // F7.2, the day as read
  RecordField column{26, 7};  // F7.2, DU
  RecordField layer{47, 10};  // E10.4, layer 1 (0.5 km)
  std::size_t layer_step = 11;
};
inline constexpr RecordColumns record_columns{};
inline constexpr std::size_t record_length = 706;
inline constexpr std::size_t record_line_length = record_length + 2;  // with CR LF

// The five header lines of the kernel file and of the profile file, line ends included: the
// settings' place and wavelength as read, and the unit of the profiles as the evaluation gave them.
std::string avk_header(const input::RunSettings& settings);
std::string prof_header(const input::RunSettings& settings, evaluate::ProfileUnit unit);

// One record line: year, day and column, then the 60 layer values, then CR LF.
void format_record(char* line, double year, double day, double column, const double* values);

// The progress echo of a measurement: its year (truncated) and day as read, then a line
// holding one blank.
std::string progress_lines(double year, double day);

}  // namespace o3avk::output
