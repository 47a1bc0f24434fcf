#include "input/run_settings.hpp"

#include <cmath>
#include <filesystem>

#include "files/errors.hpp"
#include "files/text_file.hpp"
#include "tables/nodes.hpp"
#include "textio/free_format.hpp"
#include "textio/line_limit.hpp"

namespace o3avk::input {

namespace {

std::string_view trim_blanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool within(double value, double low, double high) { return value >= low && value <= high; }

using files::number_text;
std::string number_text(std::int32_t value) { return std::to_string(value); }

// The settings file's text. Without it the folder is no station folder: the message says so.
std::string settings_text(const std::filesystem::path& dir, const std::string& name, std::string* digest) {
  try {
    // 17 lines, 8 of them numbers, and the list's path.
    constexpr files::TextFileBound bound{files::text_size_bound(8, 17, 4096), "a settings file (17 lines)"};
    return files::read_text_file(dir / settings_file_name, name, bound, digest);
  } catch (const IoError& e) {
    if (std::filesystem::exists(dir / settings_file_name)) throw;
    throw IoError(std::string(e.what()) + " (a run needs a station folder: the current one, or -C DIR)",
                  e.error_number(), e.file());
  }
}

}  // namespace

RunSettings parse_run_settings(std::string_view text, const std::string& file_name) {
  textio::FreeFormatReader reader(file_name, text);
  textio::refuse_long_lines(text, file_name, "settings file");
  reader.watch_rest_of_line(true);
  RunSettings s;
  // One value from the next value line. A real written with a decimal comma is kept for the
  // check to refuse; a value followed by more numbers is noted.
  auto value = [&](auto& out, std::string* decimal_comma = nullptr) {
    reader.read(out);
    if (decimal_comma != nullptr && !reader.decimal_comma().empty())
      *decimal_comma = reader.decimal_comma();
    else if (reader.rest_of_line_held_number())
      s.warnings.push_back(file_name + ", line " + std::to_string(reader.line_finished()) + ": read " +
                           number_text(out) + " and ignored '" + files::shown_token(reader.rest_of_line()) +
                           "' (a value line holds one value)");
    return reader.line_finished();
  };
  for (int i = 0; i < 3; ++i) reader.skip_line();
  s.lines.wavelength = value(s.wavelength, &s.decimal_commas.wavelength);
  reader.skip_line();
  s.lines.latitude = value(s.site_lat_given, &s.decimal_commas.latitude);
  reader.skip_line();
  s.lines.longitude = value(s.site_lon_given, &s.decimal_commas.longitude);
  reader.skip_line();
  s.lines.albedo_mode = value(s.albedo_mode);
  reader.skip_line();
  s.lines.ground_albedo = value(s.ground_albedo, &s.decimal_commas.ground_albedo);
  reader.skip_line();
  // The file name is the whole line: a path of any length, blanks around it not included.
  s.lines.measurement_file = reader.line();
  s.measurement_file = std::string(trim_blanks(reader.read_line()));
  const std::string line_14 = file_name + ", line " + std::to_string(s.lines.measurement_file);
  if (s.measurement_file.empty())
    throw IoError(line_14 + ": expected the name of the measurement file, found a blank line");
  // The system would take the name as ending at the NUL, and open another file than the line says.
  if (s.measurement_file.find('\0') != std::string::npos)
    throw IoError(line_14 + ": expected the name of the measurement file, found '" +
                  files::shown_text(s.measurement_file) + "', which holds a NUL byte");
  reader.skip_line();
  value(s.progress_option);
  reader.skip_line();
  s.lines.unit = value(s.unit_option);
  return s;
}

std::optional<Refusal> check_run_settings(const RunSettings& s, const std::string& file_name) {
  auto refuse = [&](const char* message, std::uint64_t line, const std::string& what) {
    if (file_name.empty()) return Refusal{message, what};
    return Refusal{message, file_name + ", line " + std::to_string(line) + ": " + what};
  };
  auto outside = [](const char* setting, double value, const char* range) {
    if (std::isnan(value)) return std::string(setting) + " is not a number";
    return std::string(setting) + " " + number_text(value) + " is outside " + range;
  };
  // A decimal comma refuses the setting it was written for, in its place among the checks: the
  // value read (78 of 78,9) is not the one meant, in either albedo mode, and a product would
  // record it as the setting.
  auto comma = [](const char* setting, const std::string& found) {
    return std::string(setting) + " '" + files::shown_token(found) +
           "' is written with a decimal comma: the decimal separator is a point";
  };
  // The refusal's line as earlier tools printed it names the tables' range.
  static_assert(tables::wavelength_first == 440.0 && tables::wavelength_last == 580.0);
  const char* const wavelength_message = " !! PLEASE CHOOSE WAVELENGTH IN THE 440-580 NM RANGE !!";
  const char* const latitude_message = " !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!";
  const char* const longitude_message = " !! PLEASE CHOOSE A LONGITUDE IN DEGREES EAST !!";
  const char* const albedo_message = " !! PLEASE CHOOSE GROUND ALBEDO IN THE 0 - 1 RANGE !!";
  const RunSettings::DecimalCommas& commas = s.decimal_commas;
  if (!commas.wavelength.empty())
    return refuse(wavelength_message, s.lines.wavelength, comma("wavelength", commas.wavelength));
  // Written as "within the range" so that a NaN fails the check instead of passing it.
  if (!within(s.wavelength, tables::wavelength_first, tables::wavelength_last))
    return refuse(wavelength_message, s.lines.wavelength, outside("wavelength", s.wavelength, "440 ... 580 nm"));
  if (!commas.latitude.empty()) return refuse(latitude_message, s.lines.latitude, comma("latitude", commas.latitude));
  if (!within(s.site_lat_given, -90.0, 90.0))
    return refuse(latitude_message, s.lines.latitude, outside("latitude", s.site_lat_given, "-90 ... 90"));
  if (!commas.longitude.empty())
    return refuse(longitude_message, s.lines.longitude, comma("longitude", commas.longitude));
  // An infinite longitude is no place on the globe: its whole turns are no number.
  if (!std::isfinite(s.site_lon_given))
    return refuse(longitude_message, s.lines.longitude,
                  std::isnan(s.site_lon_given)
                      ? std::string("longitude is not a number")
                      : "longitude " + number_text(s.site_lon_given) + " is not a finite number");
  if (s.albedo_mode != albedo_mode_maps && s.albedo_mode != albedo_mode_fixed)
    return refuse(" !! PLEASE CHOOSE ALBEDO MODE 1 (MAPS) OR 2 (FIXED VALUE) !!", s.lines.albedo_mode,
                  "albedo mode " + std::to_string(s.albedo_mode) + " is neither 1 (maps) nor 2 (fixed value)");
  if (!commas.ground_albedo.empty())
    return refuse(albedo_message, s.lines.ground_albedo, comma("ground albedo", commas.ground_albedo));
  if (s.albedo_mode == albedo_mode_fixed && !within(s.ground_albedo, 0.0, 1.0))
    return refuse(albedo_message, s.lines.ground_albedo, outside("ground albedo", s.ground_albedo, "0 ... 1"));
  if (s.unit_option != unit_option_vmr && s.unit_option != unit_option_number_density)
    return refuse(" !! PLEASE CHOOSE UNIT OPTION 0 (VMR) OR 1 (MOLEC/CM3) !!", s.lines.unit,
                  "unit option " + std::to_string(s.unit_option) + " is neither 0 (vmr) nor 1 (molec/cm3)");
  return std::nullopt;
}

RunSettings read_run_settings(const std::filesystem::path& dir, std::string* digest) {
  const std::string name = files::shown_name(dir, settings_file_name);
  return files::reading(name, [&] { return parse_run_settings(settings_text(dir, name, digest), name); });
}

evaluate::AlbedoMode albedo_mode_of(const RunSettings& settings) {
  return settings.albedo_mode == albedo_mode_maps ? evaluate::AlbedoMode::maps : evaluate::AlbedoMode::fixed;
}

evaluate::ProfileUnit profile_unit_of(const RunSettings& settings) {
  return settings.unit_option == unit_option_vmr ? evaluate::ProfileUnit::vmr : evaluate::ProfileUnit::number_density;
}

}  // namespace o3avk::input
