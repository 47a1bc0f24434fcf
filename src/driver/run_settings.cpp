/*
 * Turns the text of the settings file into RunSettings by position, and separately decides whether
 * a run may use the values. Parsing rejects a blank file name itself but leaves ranges and options
 * to check_run_settings, so a caller can hold a refusal back, as read_inputs does.
 */
#include "driver/run_settings.hpp"

#include <cmath>

#include "textio/errors.hpp"
#include "textio/free_format.hpp"

namespace o3avk::driver {

namespace {

// " my list.txt " becomes "my list.txt": blanks inside stay. The tests for empty let a wholly
// blank line end as an empty view.
std::string_view trim_blanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool within(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

RunSettings parse_run_settings(std::string_view text, const std::string& file_name) {
  textio::FreeFormatReader reader(file_name, text);
  RunSettings s;
  // Values are found by position alone: three lines are skipped, then one skip_line stands between
  // each value and the next, so an added or lost line shifts what follows.
  for (int i = 0; i < 3; ++i) reader.skip_line();
  reader.read(s.wavelength);
  reader.skip_line();
  reader.read(s.site_lat_given);
  reader.skip_line();
  reader.read(s.site_lon_given);
  reader.skip_line();
  reader.read(s.albedo_mode);
  reader.skip_line();
  reader.read(s.ground_albedo);
  reader.skip_line();
  // The file name is the whole line: a path of any length, blanks around it not included.
  const std::uint64_t name_line = reader.line();
  s.measurement_file = std::string(trim_blanks(reader.read_line()));
  if (s.measurement_file.empty())
    throw InputError(file_name + ", line " + std::to_string(name_line) +
                     ": expected the name of the measurement file, found a blank line");
  reader.skip_line();
  reader.read(s.progress_option);
  reader.skip_line();
  reader.read(s.unit_option);
  return s;
}

std::optional<std::string> check_run_settings(const RunSettings& s) {
  // Written as "within the range" so that a NaN fails the check instead of passing it.
  if (!within(s.wavelength, 440.0, 580.0)) return " !! PLEASE CHOOSE WAVELENGTH IN THE 440-580 NM RANGE !!";
  if (!within(s.site_lat_given, -90.0, 90.0))
    return " !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!";
  // Only a NaN longitude is refused here; read_inputs has locate_site clamp or wrap the value.
  if (std::isnan(s.site_lon_given)) return " !! PLEASE CHOOSE A LONGITUDE IN DEGREES EAST !!";
  if (s.albedo_mode != 1 && s.albedo_mode != 2)
    return " !! PLEASE CHOOSE ALBEDO MODE 1 (MAPS) OR 2 (FIXED VALUE) !!";
  // In mode 1 the ground albedo is not tested.
  if (s.albedo_mode == 2 && !within(s.ground_albedo, 0.0, 1.0))
    return " !! PLEASE CHOOSE GROUND ALBEDO IN THE 0 - 1 RANGE !!";
  if (s.unit_option != 0 && s.unit_option != 1) return " !! PLEASE CHOOSE UNIT OPTION 0 (VMR) OR 1 (MOLEC/CM3) !!";
  return std::nullopt;
}

}  // namespace o3avk::driver
