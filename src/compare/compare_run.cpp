#include "compare/compare_run.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>

#include "compare/comparison_output.hpp"
#include "compare/correlative.hpp"
#include "compare/harp_import.hpp"
#include "compare/station.hpp"
#include "files/errors.hpp"
#include "files/identity.hpp"
#include "output/output_name.hpp"
#include "output/output_set.hpp"

namespace o3avk::compare {

namespace {

namespace fs = std::filesystem;

// A file as given, or every regular file below a folder, in name order.
std::vector<std::string> files_of(const std::string& given) {
  std::error_code error;
  if (!fs::is_directory(given, error)) return {given};
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(given, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_regular_file(error)) found.push_back(it->path().string());
  if (error) throw IoError(files::shown_token(given) + ": cannot be read: " + error.message());
  std::sort(found.begin(), found.end());
  if (found.empty()) throw IoError(files::shown_token(given) + ": holds no files");
  return found;
}

std::string shown(const std::string& path) { return files::shown_token(path); }

}  // namespace

ComparisonInputs comparison_inputs(const CompareOptions& options) {
  ComparisonInputs inputs;
  inputs.station = files_of(options.station);
  for (const std::string& given : options.correlative)
    for (const std::string& file : files_of(given)) inputs.correlative.push_back(file);
  return inputs;
}

Comparison compare_inputs(const ComparisonInputs& inputs, const CompareOptions& options) {
  // HARP's library keeps its state (its last error, its unit system) for the whole process: one
  // comparison at a time, whichever threads ask (the Python module's, with the GIL released).
  static std::mutex harp_in_use;
  const std::lock_guard one_at_a_time(harp_in_use);
  std::vector<std::string> station_shown;
  for (const std::string& f : inputs.station) station_shown.push_back(shown(f));
  const StationRecords station = read_station(inputs.station, station_shown);
  Collocation collocation(station, options.criteria);
  Comparison comparison;
  comparison.station_products = station.products;
  comparison.without_kernel = station.without_kernel;
  comparison.with_kernel = station.records.size();
  // The station's period, widened by the time criterion: a file wholly outside it is not read.
  double first = INFINITY, last = -INFINITY;
  for (const StationRecord& r : station.records) {
    first = std::min(first, r.datetime);
    last = std::max(last, r.datetime);
  }
  const double days = options.criteria.hours / 24.0;
  // One file at a time: memory is bounded by the largest.
  for (std::size_t f = 0; f < inputs.correlative.size(); ++f) {
    const std::string name = shown(inputs.correlative[f]);
    comparison.correlative_files.push_back(name);
    const HarpMetadata metadata = harp_metadata(inputs.correlative[f]);
    if (metadata.known && (metadata.stop < first - days || metadata.start > last + days)) {
      ++comparison.skipped_files;
      comparison.skipped_samples += static_cast<std::size_t>(metadata.samples);
      continue;
    }
    const CorrelativeFile file = read_correlative(inputs.correlative[f], name, options.filter);
    if (metadata.known && static_cast<std::size_t>(metadata.samples) >= file.samples.size())
      comparison.filtered += static_cast<std::size_t>(metadata.samples) - file.samples.size();
    for (const std::string& warning : file.warnings) comparison.warnings.push_back(name + ": " + warning);
    comparison.samples += file.samples.size();
    collocation.add(f, file.samples);
  }
  comparison.rows = comparison_rows(station, collocation.pairs());
  if (comparison.rows.empty()) {
    char criteria[96];
    std::snprintf(criteria, sizeof criteria, "within %g h and %g km", options.criteria.hours, options.criteria.km);
    throw IoError("no station record of " + std::to_string(station.records.size()) +
                  " with a kernel has a correlative sample " + criteria + " among " +
                  std::to_string(comparison.samples) + " samples: nothing is written");
  }
  return comparison;
}

std::string run_comparison(const CompareOptions& options) {
  const ComparisonInputs inputs = comparison_inputs(options);
  const std::vector<std::string>& station_files = inputs.station;
  const std::vector<std::string>& correlative_files = inputs.correlative;

  // No output may replace an input, nor the other output.
  std::vector<std::pair<fs::path, std::string>> outputs = {{options.output, shown(options.output)}};
  if (!options.csv.empty()) outputs.emplace_back(options.csv, shown(options.csv));
  const files::Identity product = files::identity_of(options.output);
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const files::Identity output = o == 0 ? product : files::identity_of(outputs[o].first);
    const char* option = o == 0 ? "-o" : "--csv";
    const std::pair<const std::vector<std::string>*, const char*> named[] = {
        {&station_files, "the station product"}, {&correlative_files, "the correlative file"}};
    for (const auto& [list, role] : named)
      for (const std::string& input : *list)
        if (files::same_file(output, files::identity_of(input)))
          throw UsageError(std::string(option) + ": " + outputs[o].second + " is " + role + " " + shown(input) +
                           ", which the comparison reads; the output needs a name of its own");
    if (o == 1 && files::same_file(output, product))
      throw UsageError("--csv: " + outputs[o].second + " is the product of -o; the table needs a name of its own");
  }
  for (const auto& [path, name] : outputs) output::check_output_kind(AT_FDCWD, path.c_str(), name);
  for (std::size_t o = 0; o < outputs.size(); ++o)
    output::check_output_name(AT_FDCWD, outputs[o].first.c_str(), outputs[o].second,
                              o == 0 ? output::Content::netcdf : output::Content::any);

  const Comparison comparison = compare_inputs(inputs, options);
  for (const std::string& warning : comparison.warnings)
    std::cerr << "o3avk-compare: warning: " << files::shown_text(warning) << '\n';
  output::OutputFiles files(outputs);
  const std::string bytes = comparison_netcdf(comparison, options.command_line, outputs[0].second);
  files.at(0).write(bytes.data(), bytes.size());
  if (!options.csv.empty()) {
    const std::string table = comparison_csv(comparison);
    files.at(1).write(table.data(), table.size());
  }
  files.commit();
  return comparison_summary(comparison);
}

}  // namespace o3avk::compare
