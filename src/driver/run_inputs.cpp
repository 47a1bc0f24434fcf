/*
 * Gathers all that a run needs into one RunInputs. The settings are read first, on their own,
 * because they name the list file and fix the site and with it the tables. The list, the tables
 * and the albedo maps are then separate jobs under run_all, each writing to its own target, and
 * their results are combined once that call has returned. Memory that runs out on the way becomes
 * an InputError that names what was being read or built.
 */
#include "driver/run_inputs.hpp"

#include <functional>
#include <new>
#include <optional>

#include "driver/parallel.hpp"
#include "driver/sha256.hpp"
#include "site/albedo_maps.hpp"
#include "tables/band_table.hpp"
#include "textio/errors.hpp"
#include "textio/text_file.hpp"

namespace o3avk::driver {

namespace {

// Runs `read`, turning memory that runs out into a failure that names the file.
template <class Read>
auto reading(const std::string& name, Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    throw InputError(name + ": cannot be read: out of memory");
  }
}

// A file's text, and its SHA-256 into `digest` where one is wanted.
std::string text_of(const std::filesystem::path& path, const std::string& name, std::string* digest) {
  std::string text = textio::read_text_file(path, name);
  // Hashed before any parsing, so the digest covers the text just as it was read.
  if (digest != nullptr) *digest = sha256_hex(text);
  return text;
}

tables::BandTable load_table(const std::filesystem::path& dir, const std::string& file, tables::TableKind kind,
                             std::string* digest) {
  const std::string name = shown_name(dir, file);
  return reading(name, [&] { return tables::parse_band_table(text_of(dir / file, name, digest), name, kind); });
}

double load_site_albedo(const std::filesystem::path& dir, int month, const tables::SitePosition& site,
                        std::string* digest) {
  const std::string file = site::albedo_map_name(month);
  const std::string name = shown_name(dir, file);
  return reading(name, [&] {
    return site::read_site_albedo(text_of(dir / file, name, digest), name, site.site_lat, site.site_lon);
  });
}

// The settings file's text. Without it the folder is no station folder: the message says so.
std::string settings_text(const std::filesystem::path& dir, const std::string& name, std::string* digest) {
  try {
    return text_of(dir / settings_file_name, name, digest);
  } catch (const InputError& e) {
    // A settings file that exists failed for another reason, so its own error passes on unchanged;
    // only a missing one gets the hint about station folders.
    if (std::filesystem::exists(dir / settings_file_name)) throw;
    throw InputError(std::string(e.what()) + " (a run needs a station folder: the current one, or -C DIR)");
  }
}

}  // namespace

// With dir "out" and name "a.txt" this gives "out/a.txt", with "." just "a.txt". An absolute name
// replaces the folder, as joining paths does.
std::string shown_name(const std::filesystem::path& dir, const std::string& name) {
  return dir == "." ? name : (dir / name).string();
}

RunInputs read_inputs(const RunOptions& options) {
  const std::filesystem::path& dir = options.directory;
  RunInputs in;
  // A product records what it came from: every input file's name and SHA-256, in read order.
  const bool digests = !options.netcdf.empty();
  // Slots in read order: 0 settings, 1 list, 2 to 5 tables, 6 to 17 maps. The size is fixed before
  // the jobs start, since they hold pointers into the vector and fill separate slots at the same
  // time.
  std::vector<std::string> digest(18);
  auto digest_of = [&](std::size_t i) { return digests ? &digest[i] : nullptr; };
  const std::string settings_name = shown_name(dir, settings_file_name);
  in.settings = reading(settings_name, [&] {
    return parse_run_settings(settings_text(dir, settings_name, digest_of(0)), settings_name);
  });
  const RunSettings& settings = in.settings;
  in.warnings = settings.warnings;
  // Kept, not thrown yet: a list that cannot be read has to be reported ahead of a refusal.
  const std::optional<Refusal> refusal = check_run_settings(settings, settings_name);
  in.site = tables::locate_site(
      settings.site_lat_given, settings.site_lon_given,
      options.markers == evaluate::MarkerRules::legacy ? tables::LongitudeRule::clamp : tables::LongitudeRule::wrap);
  const int k = in.site.band_index;

  tables::BandTable avk_lo, avk_hi, prof_lo, prof_hi;
  std::vector<std::function<void()>> jobs;
  jobs.emplace_back([&] {
    const std::string name = shown_name(dir, settings.measurement_file);
    Sha256 list_digest;
    ListScanOptions scan;
    scan.threads = options.jobs;
    scan.time_range = digests;
    scan.digest = digests ? &list_digest : nullptr;
    in.measurements = reading(name, [&] { return MeasurementList::scan_file(dir / settings.measurement_file, name, scan); });
    if (digests) digest[1] = list_digest.hex();
  });
  // The place in `jobs` ranks the refusal after the list. Tables and maps are not even queued
  // then.
  jobs.emplace_back([&] {
    if (refusal) throw SettingsRefused(refusal->message, refusal->detail);
  });
  if (!refusal) {
    jobs.emplace_back([&] { avk_lo = load_table(dir, tables::avk_table_name(k), tables::TableKind::kernel, digest_of(2)); });
    jobs.emplace_back([&] { avk_hi = load_table(dir, tables::avk_table_name(k + 1), tables::TableKind::kernel, digest_of(3)); });
    jobs.emplace_back([&] { prof_lo = load_table(dir, tables::prof_table_name(k), tables::TableKind::profile, digest_of(4)); });
    jobs.emplace_back([&] { prof_hi = load_table(dir, tables::prof_table_name(k + 1), tables::TableKind::profile, digest_of(5)); });
    // Month index m = 0 is January in slot 6, m = 11 December in slot 17. The jobs run after this
    // loop has ended, so m is captured by value.
    for (int m = 0; m < tables::n_month; ++m)
      jobs.emplace_back([&, m] {
        in.constants.site_albedo[m] = load_site_albedo(dir, m + 1, in.site, digest_of(6 + static_cast<std::size_t>(m)));
      });
  }
  // What follows needs the finished list, tables and digests, so it cannot move above this call.
  run_all(jobs, options.jobs);

  if (digests) {
    const std::string names[6] = {settings_file_name,           settings.measurement_file,  tables::avk_table_name(k),
                                  tables::avk_table_name(k + 1), tables::prof_table_name(k), tables::prof_table_name(k + 1)};
    for (std::size_t i = 0; i < digest.size(); ++i)
      in.input_digests.emplace_back(i < 6 ? names[i] : site::albedo_map_name(static_cast<int>(i) - 5), digest[i]);
  }
  if (const std::string warning = more_numbers_warning(in.measurements); !warning.empty())
    in.warnings.push_back(warning);
  try {
    in.site_tables = site::reduce_to_site_latitude(avk_lo, avk_hi, prof_lo, prof_hi, in.site);
  } catch (const std::bad_alloc&) {
    throw InputError("out of memory while building the site tables");
  }
  // Set field by field, because the jobs have already put the monthly albedos into the same
  // constants.
  in.constants.wavelength = settings.wavelength;
  in.constants.albedo_mode = settings.albedo_mode;
  in.constants.fixed_albedo = settings.ground_albedo;
  in.constants.unit_option = settings.unit_option;
  in.constants.markers = options.markers;
  return in;
}

}  // namespace o3avk::driver
