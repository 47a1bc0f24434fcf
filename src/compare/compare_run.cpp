#include "compare/compare_run.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>
#include <tuple>

#include "compare/comparison_merge.hpp"
#include "compare/comparison_output.hpp"
#include "compare/correlative.hpp"
#include "compare/file_workers.hpp"
#include "compare/harp_import.hpp"
#include "compare/station.hpp"
#include "files/errors.hpp"
#include "files/identity.hpp"
#include "output/output_name.hpp"
#include "output/output_set.hpp"
#include "parallel/parallel.hpp"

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

// A file as messages and the outputs name it: by its path, whole (the table and the product keep
// it to join a pair to its file), or by the name the caller gave it.
std::string shown(const std::string& path, const CompareOptions* options = nullptr) {
  if (options != nullptr)
    if (const auto it = options->names.find(path); it != options->names.end()) return it->second;
  return files::shown_text(path);
}

}  // namespace

ComparisonInputs comparison_inputs(const CompareOptions& options) {
  ComparisonInputs inputs;
  inputs.station = files_of(options.station);
  for (const std::string& given : options.correlative)
    for (const std::string& file : files_of(given)) inputs.correlative.push_back(file);
  return inputs;
}

std::string describe_correlatives(const std::vector<std::string>& given,
                                  const std::map<std::string, std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (i == 3 && given.size() > 4) return text + " and " + std::to_string(given.size() - 3) + " more";
    if (const auto it = names.find(given[i]); it != names.end()) {
      text += (text.empty() ? "" : ", ") + it->second;
      continue;
    }
    std::string name = fs::path(given[i]).lexically_normal().filename().string();
    if (name.empty()) name = fs::path(given[i]).lexically_normal().parent_path().filename().string();
    if (name.empty()) name = given[i];
    text += (text.empty() ? "" : ", ") + files::shown_text(name);
  }
  return text;
}

namespace {

// A warning for file `name`, joined to the same warning of earlier files.
void add_warning(std::vector<FileWarning>& warnings, const std::string& name, const std::string& what) {
  for (FileWarning& w : warnings)
    if (w.what == what) {
      ++w.files;
      return;
    }
  warnings.push_back({what, name, 1});
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", v);
  return text;
}

}  // namespace

std::string no_pair_message(const Comparison& c) {
  char criteria[160];
  if (c.criteria.location == Location::footprint)
    std::snprintf(criteria, sizeof criteria, "within %g h and inside its air mass's footprint", c.criteria.hours);
  else
    std::snprintf(criteria, sizeof criteria, "within %g h and %g km%s", c.criteria.hours, c.criteria.km,
                  c.criteria.location == Location::station   ? ""
                  : c.criteria.location == Location::airmass ? " of its air mass's centre"
                                                             : " of a layer's air-mass point");
  return "no station record of " + std::to_string(c.with_kernel) + " with a kernel has a correlative sample " +
         criteria + " among " + std::to_string(c.samples) + " samples: nothing is written";
}

Comparison compare_inputs(const ComparisonInputs& inputs, const CompareOptions& options) {
  // HARP's library keeps its state (its last error, its unit system) for the whole process: one
  // comparison at a time, whichever threads ask (the Python module's, with the GIL released).
  static std::mutex harp_in_use;
  const std::lock_guard one_at_a_time(harp_in_use);
  std::vector<std::string> station_shown;
  for (const std::string& f : inputs.station) station_shown.push_back(shown(f, &options));
  const Location location = options.criteria.location;
  const StationRecords station = read_station(
      inputs.station, station_shown, location == Location::station ? AirMassUse::where_given : AirMassUse::required,
      setting_shown(options.setting_names, "location", location_name(location)));
  Collocation collocation(station, options.criteria, !options.pairs.empty());
  Comparison comparison;
  comparison.station_name = station.name;
  comparison.station_altitude = station.altitude;
  comparison.station_products = station.products;
  comparison.without_kernel = station.without_kernel;
  comparison.with_kernel = station.records.size() + station.without_air_mass;
  comparison.without_air_mass = station.without_air_mass;
  comparison.criteria = options.criteria;
  comparison.filter = options.filter;
  comparison.correlative_description =
      options.description.empty() ? describe_correlatives(options.correlative, options.names) : options.description;
  if (!station.names.empty()) {
    std::string others;
    for (const std::string& n : station.names) others += (others.empty() ? "" : ", ") + n;
    add_warning(
        comparison.warnings, station.products.front(),
        "the station products name other stations too (" + others + "); the comparison is named " + station.name);
  }
  // The station's period, widened by the time criterion: a file wholly outside it is not read.
  double first = INFINITY, last = -INFINITY;
  for (const StationRecord& r : station.records) {
    first = std::min(first, r.datetime);
    last = std::max(last, r.datetime);
  }
  if (!station.records.empty()) {
    comparison.station_latitude = station.records.front().latitude;
    comparison.station_longitude = station.records.front().longitude;
    comparison.station_first = first;
    comparison.station_last = last;
  }
  const double days = options.criteria.hours / 24.0;
  double files_first = INFINITY, files_last = -INFINITY;  // as the files' own metadata tell
  for (const std::string& path : inputs.correlative) comparison.correlative_files.push_back(shown(path, &options));
  const ReadSettings settings{options.filter, first - days, last + days};
  // File after file, as they come: the collocation meets their samples in this order whatever
  // the processes that read them.
  read_in_order(inputs.correlative, comparison.correlative_files, settings, parallel::thread_count(options.workers),
                [&](std::size_t f, FileOutcome& outcome) {
                  const std::string& name = comparison.correlative_files[f];
                  const HarpMetadata& metadata = outcome.metadata;
                  if (metadata.known) {
                    files_first = std::min(files_first, metadata.start);
                    files_last = std::max(files_last, metadata.stop);
                  }
                  if (outcome.outside) {
                    ++comparison.skipped_files;
                    comparison.skipped_samples += static_cast<std::size_t>(metadata.samples);
                    return;
                  }
                  if (outcome.read.failure) {
                    if (!options.keep_going) throw *outcome.read.failure;
                    // The reason without the file's name, so that files skipped for one reason are
                    // one warning.
                    std::string why = outcome.read.failure->what();
                    if (why.rfind(name + ": ", 0) == 0) why.erase(0, name.size() + 2);
                    add_warning(comparison.warnings, name, "skipped (--keep-going): " + why);
                    ++comparison.unreadable_files;
                    return;
                  }
                  const CorrelativeFile& file = outcome.read.file;
                  const std::size_t kept = file.samples.size() + file.without_profile;
                  if (metadata.known && static_cast<std::size_t>(metadata.samples) >= kept)
                    comparison.filtered += static_cast<std::size_t>(metadata.samples) - kept;
                  for (const std::string& warning : file.warnings) add_warning(comparison.warnings, name, warning);
                  comparison.samples += file.samples.size();
                  comparison.without_profile += file.without_profile;
                  collocation.add(f, file.samples);
                });
  comparison.rows = comparison_rows(station, collocation.pairs());
  if (comparison.rows.empty() && !options.part) {
    std::string why = no_pair_message(comparison);
    // Where the two lie apart, and how near they came.
    std::vector<std::string> facts;
    if (!station.records.empty())
      facts.push_back("the station's records " + iso_time(first).substr(0, 10) + " to " + iso_time(last).substr(0, 10));
    files_first = std::min(files_first, collocation.first_sample());
    files_last = std::max(files_last, collocation.last_sample());
    if (files_first <= files_last)
      facts.push_back("the correlative files' " + iso_time(files_first).substr(0, 10) + " to " +
                      iso_time(files_last).substr(0, 10));
    if (std::isfinite(collocation.nearest_hours()))
      facts.push_back("the nearest in time " + number(collocation.nearest_hours()) + " h apart, at " +
                      number(collocation.nearest_hours_km()) + " km");
    if (std::isfinite(collocation.nearest_km()))
      facts.push_back("the nearest within " + number(options.criteria.hours) + " h at " +
                      number(collocation.nearest_km()) + " km");
    else if (std::isfinite(collocation.nearest_hours()))
      facts.push_back("none within " + number(options.criteria.hours) + " h");
    if (comparison.without_profile > 0)
      facts.push_back(std::to_string(comparison.without_profile) + " samples without an ozone profile");
    if (comparison.unreadable_files > 0)
      facts.push_back(std::to_string(comparison.unreadable_files) + " files skipped");
    for (std::size_t i = 0; i < facts.size(); ++i) why += (i == 0 ? " (" : "; ") + facts[i];
    if (!facts.empty()) why += ")";
    throw IoError(why);
  }
  return comparison;
}

namespace {

// The outputs of a run, checked before anything is read: no output may replace an input, nor the
// other output, nor a file of another kind.
class PlannedOutputs {
  enum class Written { product, table, pairs };

 public:
  using Inputs = std::vector<std::pair<const std::vector<std::string>*, const char*>>;
  PlannedOutputs(const std::string& output, const std::string& csv, const std::string& pairs, const Inputs& inputs,
                 const CompareOptions* names) {
    const std::tuple<const std::string*, const char*, output::Content, Written, const char*> planned[] = {
        {&output, "-o", output::Content::netcdf, Written::product, "the product of -o"},
        {&csv, "--csv", output::Content::table, Written::table, "the table of --csv"},
        {&pairs, "--pairs", output::Content::table, Written::pairs, "the samples' table of --pairs"}};
    std::vector<const char*> what;
    for (const auto& [path, option, content, written, role] : planned) {
      if (path->empty()) continue;
      outputs_.emplace_back(*path, shown(*path, names));
      options_of_.push_back(option);
      contents_.push_back(content);
      written_.push_back(written);
      what.push_back(role);
    }
    std::vector<files::Identity> identities;
    for (const auto& out : outputs_) identities.push_back(files::identity_of(out.first));
    for (std::size_t o = 0; o < outputs_.size(); ++o) {
      for (const auto& [list, role] : inputs)
        for (const std::string& input : *list)
          if (files::same_file(identities[o], files::identity_of(input)))
            throw UsageError(std::string(options_of_[o]) + ": " + outputs_[o].second + " is " + role + " " +
                             shown(input, names) + ", which the comparison reads; the output needs a name of its own");
      for (std::size_t earlier = 0; earlier < o; ++earlier)
        if (files::same_file(identities[o], identities[earlier]))
          throw UsageError(std::string(options_of_[o]) + ": " + outputs_[o].second + " is " + what[earlier] +
                           "; each output needs a name of its own");
    }
    for (const auto& [path, name] : outputs_) output::check_output_kind(AT_FDCWD, path.c_str(), name);
    for (std::size_t o = 0; o < outputs_.size(); ++o)
      output::check_output_name(AT_FDCWD, outputs_[o].first.c_str(), outputs_[o].second, contents_[o]);
  }

  // Writes the comparison's outputs, replaced together, after its warnings; gives its summary.
  std::string write(const Comparison& comparison, const std::string& command_line) const {
    for (const FileWarning& warning : comparison.warnings)
      std::cerr << "o3avk-compare: warning: " << files::shown_text(warning_text(warning)) << '\n';
    std::vector<output::OutputFiles::Output> written;
    for (std::size_t o = 0; o < outputs_.size(); ++o)
      written.push_back({outputs_[o].first, outputs_[o].second, contents_[o]});
    output::OutputFiles files(written);
    for (std::size_t o = 0; o < outputs_.size(); ++o) {
      const std::string bytes = written_[o] == Written::product
                                    ? comparison_netcdf(comparison, command_line, outputs_[o].second)
                                : written_[o] == Written::table ? comparison_csv(comparison)
                                                                : pairs_csv(comparison);
      files.at(o).write(bytes.data(), bytes.size());
    }
    files.commit();
    return comparison_summary(comparison);
  }

 private:
  std::vector<std::pair<fs::path, std::string>> outputs_;
  std::vector<const char*> options_of_;  // the option that names each output
  std::vector<output::Content> contents_;
  std::vector<Written> written_;
};

}  // namespace

std::string run_comparison(const CompareOptions& options) {
  const ComparisonInputs inputs = comparison_inputs(options);
  const PlannedOutputs outputs(
      options.output, options.csv, options.pairs,
      {{&inputs.station, "the station product"}, {&inputs.correlative, "the correlative file"}}, &options);
  return outputs.write(compare_inputs(inputs, options), options.command_line);
}

std::string run_merge(const MergeOptions& options) {
  const PlannedOutputs outputs(options.output, options.csv, "", {{&options.parts, "the part"}}, nullptr);
  std::vector<Comparison> parts;
  std::vector<std::string> names;
  for (const std::string& part : options.parts) {
    names.push_back(shown(part));
    parts.push_back(read_comparison(part, names.back()));
  }
  return outputs.write(merge_comparisons(parts, names), options.command_line);
}

}  // namespace o3avk::compare
