#include "driver/run.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/measurement_list.hpp"
#include "driver/measurement_loop.hpp"
#include "driver/output_files.hpp"
#include "driver/parallel.hpp"
#include "driver/run_settings.hpp"
#include "evaluate/fast_evaluation.hpp"
#include "site/albedo_maps.hpp"
#include "site/site_tables.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"
#include "textio/errors.hpp"
#include "textio/text_file.hpp"

namespace o3avk::driver {

namespace {

tables::BandTable load_table(const std::filesystem::path& dir, const std::string& name, tables::TableKind kind) {
  return tables::parse_band_table(textio::read_text_file(dir / name, name), name, kind);
}

double load_site_albedo(const std::filesystem::path& dir, int month, const tables::SitePosition& site) {
  const std::string name = site::albedo_map_name(month);
  return site::read_site_albedo(textio::read_text_file(dir / name, name), name, site.site_lat, site.site_lon);
}

}  // namespace

void run(const std::filesystem::path& dir, std::ostream& out, const RunOptions& options) {
  const RunSettings settings =
      parse_run_settings(textio::read_text_file(dir / settings_file_name, settings_file_name), settings_file_name);
  const std::optional<std::string> refusal = check_run_settings(settings);
  const tables::SitePosition site = tables::locate_site(
      settings.site_lat_given, settings.site_lon_given,
      options.markers == evaluate::MarkerRules::legacy ? tables::LongitudeRule::clamp : tables::LongitudeRule::wrap);
  const int k = site.band_index;

  // Every input is read in parallel; a failure is reported as a run reading them one after the
  // other would meet it: the measurement list, then the settings check, then the tables in
  // their order (kernel tables, climatologies, maps January to December).
  std::vector<Measurement> measurements;
  tables::BandTable avk_lo, avk_hi, prof_lo, prof_hi;
  evaluate::RunConstants run;
  std::vector<std::function<void()>> jobs;
  jobs.emplace_back([&] {
    measurements = parse_measurement_list(
        textio::read_text_file(dir / settings.measurement_file, settings.measurement_file), settings.measurement_file);
  });
  jobs.emplace_back([&] {
    if (refusal) throw SettingsRefused(*refusal);
  });
  if (!refusal) {
    jobs.emplace_back([&] { avk_lo = load_table(dir, tables::avk_table_name(k), tables::TableKind::kernel); });
    jobs.emplace_back([&] { avk_hi = load_table(dir, tables::avk_table_name(k + 1), tables::TableKind::kernel); });
    jobs.emplace_back([&] { prof_lo = load_table(dir, tables::prof_table_name(k), tables::TableKind::profile); });
    jobs.emplace_back([&] { prof_hi = load_table(dir, tables::prof_table_name(k + 1), tables::TableKind::profile); });
    for (int m = 0; m < tables::n_month; ++m)
      jobs.emplace_back([&, m] { run.site_albedo[m] = load_site_albedo(dir, m + 1, site); });
  }
  run_all(jobs);

  const site::SiteTables site_tables = site::reduce_to_site_latitude(avk_lo, avk_hi, prof_lo, prof_hi, site);
  avk_lo = avk_hi = prof_lo = prof_hi = {};
  run.wavelength = settings.wavelength;
  run.albedo_mode = settings.albedo_mode;
  run.fixed_albedo = settings.ground_albedo;
  run.unit_option = settings.unit_option;
  run.markers = options.markers;
  const evaluate::FastEvaluator fast(site_tables, run);

  // Every input has been read; only now are the outputs opened.
  PendingFile avk_file(dir / avk_output_name, avk_output_name);
  const std::string avk_head = avk_header(settings);
  avk_file.write(avk_head.data(), avk_head.size());
  PendingFile prof_file(dir / prof_output_name, prof_output_name);
  const std::string prof_head = prof_header(settings);
  prof_file.write(prof_head.data(), prof_head.size());

  measurement_loop(
      measurements, [&fast](double day, double column, evaluate::Record& r) { fast.evaluate(day, column, r); },
      settings.progress_option == 1, usable_processors(), avk_file, prof_file, out);
  avk_file.commit();
  prof_file.commit();
}

}  // namespace o3avk::driver
