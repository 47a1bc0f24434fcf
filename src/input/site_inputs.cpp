#include "input/site_inputs.hpp"

#include <cmath>
#include <new>
#include <optional>

#include "files/errors.hpp"
#include "files/text_file.hpp"
#include "parallel/parallel.hpp"
#include "site/plausibility.hpp"
#include "site/position.hpp"

namespace o3avk::input {

namespace {

tables::BandTable load_table(const std::filesystem::path& dir, const std::string& file, tables::TableKind kind,
                             std::string* digest) {
  const std::string name = files::shown_name(dir, file);
  constexpr std::uint64_t max_size = files::text_size_bound(tables::n_file_numbers, tables::n_file_lines);
  const files::TextFileBound bound{max_size, kind == tables::TableKind::kernel
                                                 ? "a kernel table (120 blocks of a title and 10 rows of 61 numbers)"
                                                 : "a climatology (120 blocks of a title and 10 rows of 61 numbers)"};
  return files::reading(name, [&] {
    return tables::parse_band_table(files::read_text_file(dir / file, name, bound, digest), name, kind);
  });
}

double load_site_albedo(const std::filesystem::path& dir, int month, const site::MapPoint& at, std::string* digest,
                        std::uint64_t* nonfinite_line) {
  const std::string file = site::albedo_map_name(month);
  const std::string name = files::shown_name(dir, file);
  constexpr files::TextFileBound bound{files::text_size_bound(site::map_lons * site::map_lats, site::map_lons),
                                       "an albedo map (360 rows of 180 values)"};
  return files::reading(name, [&] {
    return site::read_site_albedo(files::read_text_file(dir / file, name, bound, digest), name, at.lat, at.lon,
                                  nonfinite_line);
  });
}

std::array<std::string, tables::n_pair_tables> table_names(const std::filesystem::path& dir,
                                                           const site::SitePosition& site) {
  const std::array<tables::PairTable, tables::n_pair_tables> pair = tables::pair_tables(site.band_index);
  std::array<std::string, tables::n_pair_tables> names;
  for (std::size_t i = 0; i < pair.size(); ++i) names[i] = files::shown_name(dir, pair[i].name);
  return names;
}

// What the site's tables hold that no kernel table or climatology holds, in read order.
std::vector<std::string> implausible_table_warnings(
    const std::filesystem::path& dir, const site::SitePosition& site,
    const std::array<const tables::BandTable*, tables::n_pair_tables>& read) {
  std::vector<std::string> warnings;
  const std::array<tables::PairTable, tables::n_pair_tables> pair = tables::pair_tables(site.band_index);
  const std::array<std::string, tables::n_pair_tables> names = table_names(dir, site);
  auto at_line = [&](std::size_t i, std::uint64_t line) {
    return names[i] + (line != 0 ? ", line " + std::to_string(line) : std::string()) + ": ";
  };
  for (std::size_t i = 0; i < pair.size(); ++i) {
    if (pair[i].kind != tables::TableKind::kernel) continue;
    const tables::BandTable& kernels = *read[i];
    if (!site::any_row_with_data(kernels)) {
      warnings.push_back(names[i] +
                         ": no row holds a kernel (each row's first number is below 1e17, or its values are all "
                         "997 or more); is it a kernel table?");
      continue;
    }
    if (const site::Implausible odd = site::implausible_kernels(kernels); odd.count > 0)
      warnings.push_back(at_line(i, odd.line) + "the kernel value " + files::number_text(odd.value) +
                         " lies outside -1 ... 3, where column averaging kernels lie (" + std::to_string(odd.count) +
                         (odd.count == 1 ? " such value" : " such values") + " in the table); used as they stand");
  }
  // A climatology is read beside the kernel table of its band.
  auto kernels_of = [&](int band) -> const tables::BandTable& {
    std::size_t k = 0;
    while (pair[k].kind != tables::TableKind::kernel || pair[k].band != band) ++k;
    return *read[k];
  };
  for (std::size_t i = 0; i < pair.size(); ++i) {
    if (pair[i].kind != tables::TableKind::profile) continue;
    const site::Implausible odd = site::implausible_profiles(*read[i], kernels_of(pair[i].band));
    if (odd.count == 0) continue;
    warnings.push_back(at_line(i, odd.line) +
                       (odd.negative ? "the number density " + files::number_text(odd.value) + " is negative"
                                     : "the row's number densities all lie below 1e3 molec/cm3, the largest " +
                                           files::number_text(odd.value) + ": is it a kernel table?") +
                       " (" + std::to_string(odd.count) + (odd.count == 1 ? " row" : " rows") +
                       " of the table cannot be ozone number densities); used as they stand");
  }
  return warnings;
}

// The rows the site uses that hold a number that is not finite, in read order.
std::vector<std::string> nonfinite_table_warnings(const std::filesystem::path& dir, const site::SitePosition& site,
                                                  const site::SiteTables& tables, site::MarkerRules markers) {
  std::vector<std::string> warnings;
  const bool mended = markers == site::MarkerRules::mended;
  const std::array<std::string, tables::n_pair_tables> names = table_names(dir, site);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (const std::uint64_t line = tables.nonfinite_line[i])
      warnings.push_back(names[i] + ", line " + std::to_string(line) +
                         ": a row the site uses holds a number that is not finite; " +
                         (mended ? "it is taken as no data (see \"Missing data\" in the README)"
                                 : "--legacy-markers interpolates it as it stands"));
  return warnings;
}

// What the site's maps hold that is not data, in read order.
std::vector<std::string> map_warnings(const std::filesystem::path& dir, const evaluate::RunConstants& run,
                                      const std::array<std::uint64_t, tables::n_month>& albedo_nonfinite_line) {
  std::vector<std::string> warnings;
  const bool mended = run.choices.markers == site::MarkerRules::mended;
  if (run.albedo_mode != evaluate::AlbedoMode::maps) return warnings;
  for (int m = 0; m < tables::n_month; ++m) {
    const double albedo = run.site_albedo[static_cast<std::size_t>(m)];
    const std::string map = files::shown_name(dir, site::albedo_map_name(m + 1));
    if (!std::isfinite(albedo)) {
      const std::uint64_t line = albedo_nonfinite_line[static_cast<std::size_t>(m)];
      warnings.push_back(map + (line != 0 ? ", line " + std::to_string(line) : std::string()) +
                         ": the site's albedo is " + files::number_text(albedo) + "; " +
                         (mended ? "the measurements of the month have no value in any layer"
                                 : "--legacy-markers interpolates with it as it stands"));
    } else if (albedo < 0.0 || albedo > 1.0) {
      warnings.push_back(map + ": the site's albedo " + files::number_text(albedo) +
                         " lies outside 0 ... 1; it is used as it stands");
    }
  }
  return warnings;
}

}  // namespace

evaluate::RunConstants run_constants(const RunSettings& settings, const choices::RunChoices& choices,
                                     const std::array<double, tables::n_month>& site_albedo) {
  evaluate::RunConstants run;
  run.wavelength = settings.wavelength;
  run.albedo_mode = albedo_mode_of(settings);
  run.fixed_albedo = settings.ground_albedo;
  run.site_albedo = site_albedo;
  run.unit = profile_unit_of(settings);
  run.choices = choices;
  return run;
}

SiteReader::SiteReader(const RunSettings& settings, const ReadOptions& options)
    : settings_(settings), options_(options) {
  in_.site = site::locate_site(
      settings.site_lat_given, settings.site_lon_given,
      options.choices.markers == site::MarkerRules::legacy ? site::LongitudeRule::clamp : site::LongitudeRule::wrap);
  map_point_ = site::map_point(settings.site_lat_given, settings.site_lon_given, in_.site, options.choices.markers);
  if (options.digests) {
    for (const tables::PairTable& t : tables::pair_tables(in_.site.band_index)) in_.digests.emplace_back(t.name, "");
    for (int m = 1; m <= tables::n_month; ++m) in_.digests.emplace_back(site::albedo_map_name(m), "");
  }
}

void SiteReader::add_jobs(std::vector<std::function<void()>>& jobs) {
  const std::filesystem::path& dir = options_.directory;
  auto digest_of = [this](std::size_t i) { return options_.digests ? &in_.digests[i].second : nullptr; };
  const auto pair = tables::pair_tables(in_.site.band_index);
  tables::BandTable* read_into[tables::n_pair_tables] = {&avk_lo_, &avk_hi_, &prof_lo_, &prof_hi_};
  tables_left_ = static_cast<int>(pair.size());
  for (std::size_t i = 0; i < pair.size(); ++i)
    jobs.emplace_back([this, dir, t = pair[i], table = read_into[i], digest = digest_of(i)] {
      *table = load_table(dir, t.name, t.kind, digest);
      // The last table read reduces the four to the site's latitude while the maps are read.
      if (--tables_left_ == 0) reduce();
    });
  for (int m = 0; m < tables::n_month; ++m)
    jobs.emplace_back([=, this] {
      site_albedo_[static_cast<std::size_t>(m)] =
          load_site_albedo(dir, m + 1, map_point_, digest_of(tables::n_pair_tables + static_cast<std::size_t>(m)),
                           &albedo_nonfinite_line_[static_cast<std::size_t>(m)]);
    });
}

void SiteReader::reduce() {
  try {
    in_.warnings = implausible_table_warnings(options_.directory, in_.site, {&avk_lo_, &avk_hi_, &prof_lo_, &prof_hi_});
    // The lower band's tables are not read again: the site's take their storage.
    in_.site_tables = site::reduce_to_site_latitude_in_place(avk_lo_, avk_hi_, prof_lo_, prof_hi_, in_.site,
                                                             options_.choices.markers);
    for (std::string& warning :
         nonfinite_table_warnings(options_.directory, in_.site, in_.site_tables, options_.choices.markers))
      in_.warnings.push_back(std::move(warning));
    reduced_ = true;
  } catch (const std::bad_alloc&) {
    // Said by finish, so that a failure to read a map, later in the read order, comes first.
  }
}

SiteInputs SiteReader::finish() {
  if (!reduced_) throw IoError("out of memory while building the site tables");
  in_.constants = run_constants(settings_, options_.choices, site_albedo_);
  for (std::string& warning : map_warnings(options_.directory, in_.constants, albedo_nonfinite_line_))
    in_.warnings.push_back(std::move(warning));
  return std::move(in_);
}

SiteInputs read_site_inputs(const RunSettings& settings, const ReadOptions& options) {
  if (const std::optional<Refusal> refusal = check_run_settings(settings, options.settings_name))
    throw SettingsRefused(refusal->message, refusal->detail);
  SiteReader reader(settings, options);
  std::vector<std::function<void()>> jobs;
  reader.add_jobs(jobs);
  parallel::run_all(jobs, options.jobs);
  return reader.finish();
}

}  // namespace o3avk::input
