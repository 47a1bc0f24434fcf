#include "input/run_inputs.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "files/errors.hpp"
#include "files/sha256.hpp"
#include "parallel/parallel.hpp"
#include "tables/bands.hpp"

namespace o3avk::input {

RunInputs read_inputs(RunSettings settings, const ReadOptions& options, const std::string& settings_digest) {
  const std::filesystem::path& dir = options.directory;
  RunInputs in;
  in.settings = std::move(settings);
  const RunSettings& s = in.settings;
  in.warnings = s.warnings;
  const std::optional<Refusal> refusal = check_run_settings(s, options.settings_name);

  std::string list_digest_hex;
  std::vector<std::function<void()>> jobs;
  jobs.emplace_back([&] {
    const std::string name = files::shown_name(dir, s.measurement_file);
    files::Sha256 list_digest;
    ListScanOptions scan;
    scan.threads = options.jobs;
    scan.time_range = options.digests;
    scan.digest = options.digests ? &list_digest : nullptr;
    in.measurements =
        files::reading(name, [&] { return MeasurementList::scan_file(dir / s.measurement_file, name, scan); });
    if (options.digests) list_digest_hex = list_digest.hex();
  });
  jobs.emplace_back([&] {
    if (refusal) throw SettingsRefused(refusal->message, refusal->detail);
  });
  std::optional<SiteReader> site_reader;
  if (!refusal) site_reader.emplace(s, options).add_jobs(jobs);
  // A thread for each table, whose parse is the read's longest path, and two for the list, the
  // settings' check and the twelve maps, which take a fraction of a table's time each: more
  // threads only start later than the work they would share (the caller starts them one after
  // another), and touch memory of their own.
  constexpr unsigned read_threads = tables::n_pair_tables + 2;
  parallel::run_all(jobs, std::min(options.jobs == 0 ? read_threads : options.jobs, read_threads));

  SiteInputs site = site_reader->finish();
  if (options.digests) {
    in.input_digests.emplace_back(settings_file_name, settings_digest);
    in.input_digests.emplace_back(s.measurement_file, list_digest_hex);
    in.input_digests.insert(in.input_digests.end(), site.digests.begin(), site.digests.end());
  }
  for (const std::string& warning :
       {more_numbers_warning(in.measurements), incomplete_measurement_warning(in.measurements)})
    if (!warning.empty()) in.warnings.push_back(warning);
  in.warnings.insert(in.warnings.end(), site.warnings.begin(), site.warnings.end());
  in.site = site.site;
  in.site_tables = std::move(site.site_tables);
  in.constants = site.constants;
  return in;
}

RunInputs read_inputs(const ReadOptions& options) {
  ReadOptions named = options;
  if (named.settings_name.empty()) named.settings_name = files::shown_name(named.directory, settings_file_name);
  std::string digest;
  RunSettings settings = read_run_settings(named.directory, named.digests ? &digest : nullptr);
  return read_inputs(std::move(settings), named, digest);
}

}  // namespace o3avk::input
