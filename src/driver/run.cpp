#include "driver/run.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "driver/measurement_list.hpp"
#include "driver/output_files.hpp"
#include "driver/run_settings.hpp"
#include "evaluate/reference.hpp"
#include "site/albedo_maps.hpp"
#include "site/site_tables.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"
#include "textio/errors.hpp"
#include "textio/fixed_width.hpp"
#include "textio/text_file.hpp"

namespace o3avk::driver {

namespace {

tables::BandTable load_table(const std::filesystem::path& dir, const std::string& name, tables::TableKind kind) {
  return tables::parse_band_table(textio::read_text_file(dir / name, name), name, kind);
}

std::array<double, tables::n_month> load_site_albedo(const std::filesystem::path& dir, const tables::SitePosition& site) {
  std::array<double, tables::n_month> albedo{};
  for (int m = 0; m < tables::n_month; ++m) {
    const std::string name = site::albedo_map_name(m + 1);
    albedo[m] = site::site_albedo_of(site::parse_albedo_map(textio::read_text_file(dir / name, name), name),
                                     site.site_lat, site.site_lon);
  }
  return albedo;
}

// The progress echo of one measurement: its year and day as read, then a line of one blank.
std::string progress_lines(double year, double day) {
  std::string year_text = textio::year_field(year);
  std::string line(12 - year_text.size(), ' ');
  line += year_text;
  line += "   ";
  char buffer[64];
  std::to_chars_result result{};
  if (std::isfinite(day) && std::fabs(day) < 1e15) {
    const int whole_digits = std::fabs(day) < 1.0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(day)))) + 1;
    result = std::to_chars(buffer, buffer + sizeof buffer, day, std::chars_format::fixed, 17 - whole_digits);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, day, std::chars_format::general, 17);
  }
  line.append(buffer, result.ptr);
  line += "\n \n";
  return line;
}

}  // namespace

void run(const std::filesystem::path& dir, std::ostream& out) {
  const RunSettings settings =
      parse_run_settings(textio::read_text_file(dir / settings_file_name, settings_file_name), settings_file_name);
  const std::vector<Measurement> measurements = parse_measurement_list(
      textio::read_text_file(dir / settings.measurement_file, settings.measurement_file), settings.measurement_file);
  if (const auto refusal = check_run_settings(settings)) throw SettingsRefused(*refusal);

  const tables::SitePosition site = tables::locate_site(settings.site_lat_given, settings.site_lon_given);
  const int k = site.band_index;
  const tables::BandTable avk_lo = load_table(dir, tables::avk_table_name(k), tables::TableKind::kernel);
  const tables::BandTable avk_hi = load_table(dir, tables::avk_table_name(k + 1), tables::TableKind::kernel);
  const tables::BandTable prof_lo = load_table(dir, tables::prof_table_name(k), tables::TableKind::profile);
  const tables::BandTable prof_hi = load_table(dir, tables::prof_table_name(k + 1), tables::TableKind::profile);
  const site::SiteTables site_tables = site::reduce_to_site_latitude(avk_lo, avk_hi, prof_lo, prof_hi, site);

  evaluate::RunConstants run_constants;
  run_constants.wavelength = settings.wavelength;
  run_constants.albedo_mode = settings.albedo_mode;
  run_constants.fixed_albedo = settings.ground_albedo;
  run_constants.unit_option = settings.unit_option;
  run_constants.site_albedo = load_site_albedo(dir, site);

  // Every input has been read; only now are the outputs opened.
  PendingFile avk_file(dir / avk_output_name, avk_output_name);
  const std::string avk_head = avk_header(settings);
  avk_file.write(avk_head.data(), avk_head.size());
  PendingFile prof_file(dir / prof_output_name, prof_output_name);
  const std::string prof_head = prof_header(settings);
  prof_file.write(prof_head.data(), prof_head.size());

  evaluate::Record record;
  char line[record_line_length];
  for (const Measurement& m : measurements) {
    evaluate::evaluate_reference(site_tables, run_constants, m.day, m.column, record);
    format_record(line, m.year, m.day, m.column, record.avk.data());
    avk_file.write(line, sizeof line);
    format_record(line, m.year, m.day, m.column, record.prof.data());
    prof_file.write(line, sizeof line);
    if (settings.progress_option == 1) out << progress_lines(m.year, m.day);
  }
  avk_file.commit();
  prof_file.commit();
}

}  // namespace o3avk::driver
