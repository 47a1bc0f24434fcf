#include "run/run_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "files/errors.hpp"
#include "files/identity.hpp"
#include "output/output_name.hpp"
#include "output/output_set.hpp"
#include "site/albedo_maps.hpp"
#include "tables/bands.hpp"
#include "tables/nodes.hpp"

namespace o3avk::run {

namespace {

using files::Identity;
using files::identity_of;
using files::same_file;

struct Named {
  const RunFile* file;
  Identity id;
  bool output;
};

}  // namespace

RunFiles run_files(const RunOptions& options, const input::RunSettings& settings, std::optional<int> band_index) {
  const std::filesystem::path& dir = options.directory;
  RunFiles files;
  auto add = [&](std::vector<RunFile>& to, const std::string& name, const std::string& role) {
    to.push_back({dir / name, files::shown_name(dir, name), role});
  };
  add(files.inputs, input::settings_file_name, "the settings file");
  add(files.inputs, settings.measurement_file, "the measurement list");
  if (band_index) {
    for (const tables::PairTable& t : tables::pair_tables(*band_index))
      add(files.inputs, t.name, std::string("the ") + tables::table_kind_name(t.kind));
  }
  for (int m = 1; m <= tables::n_month; ++m) add(files.inputs, site::albedo_map_name(m), "the albedo map");
  add(files.outputs, output::avk_output_name, "the kernel output");
  add(files.outputs, output::prof_output_name, "the profile output");
  if (!options.netcdf.empty())
    files.product = RunFile{dir / options.netcdf, files::shown_name(dir, options.netcdf.string()), "the product"};
  files.list_origin =
      files::shown_name(dir, input::settings_file_name) + ", line " + std::to_string(settings.lines.measurement_file);
  return files;
}

void check_run_files(const RunFiles& files) {
  for (const RunFile& output : files.outputs) output::check_output_kind(AT_FDCWD, output.path.c_str(), output.shown);
  if (files.product) output::check_output_kind(AT_FDCWD, files.product->path.c_str(), files.product->shown);

  std::vector<Named> named;
  for (const RunFile& input : files.inputs) named.push_back({&input, identity_of(input.path), false});
  for (const RunFile& output : files.outputs) named.push_back({&output, identity_of(output.path), true});
  auto describe = [](const Named& other, const char* input_verb) {
    return other.file->role + " " + other.file->shown + ", which the run " + (other.output ? "replaces" : input_verb);
  };

  if (files.product) {
    const Identity product = identity_of(files.product->path);
    for (const Named& other : named)
      if (same_file(product, other.id))
        throw UsageError("--netcdf: " + files.product->shown + " is " + describe(other, "reads") +
                         "; the product needs a name of its own");
    named.push_back({&*files.product, product, true});
  }

  // The list is the second input.
  const Named& list = named[1];
  for (std::size_t i = 0; i < named.size(); ++i)
    if (i != 1 && same_file(list.id, named[i].id))
      throw IoError(files.list_origin + ": the measurement list " + list.file->shown + " is " +
                    describe(named[i], "reads as well") + "; the list needs a file of its own");

  // Names that no output may take, once no input stands under them.
  for (const RunFile& output : files.outputs)
    output::check_output_name(AT_FDCWD, output.path.c_str(), output.shown, output::Content::any);
  if (files.product)
    output::check_output_name(AT_FDCWD, files.product->path.c_str(), files.product->shown, output::Content::netcdf);
}

}  // namespace o3avk::run
