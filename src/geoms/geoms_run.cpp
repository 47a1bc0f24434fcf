#include "geoms/geoms_run.hpp"

#include <fcntl.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "files/errors.hpp"
#include "files/identity.hpp"
#include "geoms/geoms_extras.hpp"
#include "geoms/geoms_metadata.hpp"
#include "geoms/geoms_station.hpp"
#include "geoms/geoms_template.hpp"
#include "geoms/hdf4_file.hpp"
#include "geoms/hdf5_file.hpp"
#include "output/output_name.hpp"
#include "output/output_set.hpp"
#include "output/pending_file.hpp"

namespace o3avk::geoms {

namespace {

namespace fs = std::filesystem;

std::string shown(const GeomsOptions& options, const std::string& path) {
  if (const auto it = options.names.find(path); it != options.names.end()) return it->second;
  return files::shown_token(path);
}

// The inputs by role, for the check that the output is none of them.
struct Input {
  std::string path;
  const char* role;
};

void refuse_inputs(const fs::path& output, const std::string& output_shown, const std::vector<Input>& inputs,
                   const GeomsOptions& options) {
  const files::Identity out = files::identity_of(output);
  for (const Input& input : inputs)
    if (files::same_file(out, files::identity_of(input.path)))
      throw UsageError("-o: " + output_shown + " is " + input.role + " " + shown(options, input.path) +
                       ", which o3avk-geoms reads; the GEOMS file needs a name of its own");
}

}  // namespace

GeomsResult run_geoms(const GeomsOptions& options) {
  static std::mutex one_delivery;  // the libraries keep their state for the whole process
  const std::lock_guard one_at_a_time(one_delivery);
  const TemplateVersion* version = template_version(options.version);
  if (version == nullptr)
    throw UsageError("--template takes 007, 006 or 004, found '" + files::shown_token(options.version) + "'");
  std::vector<Input> inputs;
  for (const std::string& p : options.products) inputs.push_back({p, "the station product"});
  inputs.push_back({options.metadata, "the metadata file"});
  if (!options.extras.empty()) inputs.push_back({options.extras, "the extras"});
  std::error_code error;
  const bool into_folder = fs::is_directory(options.output, error);
  if (!into_folder) refuse_inputs(options.output, shown(options, options.output), inputs, options);

  const Metadata metadata = read_metadata(options.metadata, shown(options, options.metadata));
  std::vector<std::string> product_names;
  for (const std::string& p : options.products) product_names.push_back(shown(options, p));
  const StationProducts station = read_station_products(options.products, product_names);
  if (station.records.empty())
    throw IoError(product_names.front() + (product_names.size() > 1 ? " and the other station products" : "") +
                  ": expected records with a kernel, found none of " + std::to_string(station.without_kernel) +
                  " (all without a value: polar night, or columns outside the tables): nothing is written");
  Extras extras;
  if (!options.extras.empty()) extras = read_extras(options.extras, shown(options, options.extras));
  ExtrasMatch match;
  const Delivery delivery = make_delivery(station, options.extras.empty() ? nullptr : &extras, &match);

  GeomsResult result;
  result.records = delivery.records.size();
  result.without_kernel = station.without_kernel;
  const std::string file_name = template_file_name(metadata, delivery, *version);
  fs::path path = options.output;
  for (const std::string& p : match.profiles) inputs.push_back({p, "the profile"});
  if (into_folder) {
    path = fs::path(options.output) / file_name;
    result.shown = files::shown_text(path.string());
    refuse_inputs(path, result.shown, inputs, options);
  } else {
    result.shown = shown(options, options.output);
    refuse_inputs(path, result.shown, inputs, options);  // the profiles the extras name, too
    if (path.filename() != file_name)
      result.warnings.push_back(result.shown + ": the archive knows this file as " + file_name +
                                " (its FILE_NAME), the name -o FOLDER gives it");
  }
  result.path = path.string();
  if (match.with_profile < delivery.records.size())
    result.warnings.push_back(
        (options.extras.empty() ? std::string("no --extras") : shown(options, options.extras)) + ": " +
        std::to_string(delivery.records.size() - match.with_profile) + " of " +
        std::to_string(delivery.records.size()) +
        " records have no pressure and temperature profile (the extras' profile column names one): "
        "PRESSURE_INDEPENDENT and TEMPERATURE_INDEPENDENT hold the fill value there");

  const output::Content content = version->hdf5 ? output::Content::hdf5 : output::Content::hdf4;
  output::check_output_kind(AT_FDCWD, path.c_str(), result.shown);
  output::check_output_name(AT_FDCWD, path.c_str(), result.shown, content);
  const std::vector<GlobalAttribute> attributes = global_attributes(metadata, delivery, *version, datetime_now());
  const std::string bytes = version->hdf5 ? hdf5_file(delivery, *version, attributes, result.shown)
                                          : hdf4_file(delivery, *version, attributes, result.shown);
  output::OutputFiles files({{path, result.shown, content}}, -1, output::RecordKind::geoms);
  files.at(0).write(bytes.data(), bytes.size());
  files.commit();
  return result;
}

}  // namespace o3avk::geoms
