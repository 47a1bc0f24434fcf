#include "geoms/geoms_command.hpp"

#include "files/errors.hpp"
#include "geoms/geoms_option_text.hpp"
#include "output/signals.hpp"
#include "output/standard_output.hpp"
#include "version/version.hpp"

namespace o3avk::geoms {

namespace {

const arguments::Program program("o3avk-geoms");

}  // namespace

std::vector<arguments::Option> geoms_option_table(GeomsCommand& command) {
  GeomsOptions& o = command.options;
  auto action = [&command](GeomsCommand::Action a) {
    return [&command, a](const std::string&) { command.action = a; };
  };
  // A second -o, --metadata, --extras or --template would hide the first: each is taken once.
  // An empty --metadata is the missing metadata the check after the options names.
  // clang-format off
  return {
      {"-o", nullptr, "a file or folder name", [&o](const std::string& file) { o.output = file; }, false, true},
      {nullptr, "--metadata", "a file name", [&o](const std::string& file) { o.metadata = file; }, true, true},
      {nullptr, "--extras", "a file name", [&o](const std::string& file) { o.extras = file; }, false, true},
      {nullptr, "--template", "007, 006 or 004", [&o](const std::string& version) {
         if (version != "007" && version != "006" && version != "004")
           program.refuse("--template takes 007, 006 or 004, found '" + files::shown_token(version) + "'");
         o.version = version;
       }, false, true},
      {"-h", "--help", nullptr, action(GeomsCommand::Action::help)},
      {nullptr, "--version", nullptr, action(GeomsCommand::Action::version)},
  };
  // clang-format on
}

std::string geoms_help_text() {
  return arguments::help_text(
      "Usage: o3avk-geoms STATION.nc... -o FILE --metadata META [--extras EXTRAS.csv]\n"
      "                   [--template 007|006|004]\n"
      "The station's ozone columns, kernels and a priori profiles as a GEOMS file of the\n"
      "template GEOMS-TE-UVVIS-DOAS-ZENITH-GAS, for the network's archive.\n"
      "\n"
      "Each STATION.nc is a netCDF product of o3avk (a year as one file, or as one file a\n"
      "month); their records with a kernel are written in time order, the column in\n"
      "Pmolec cm-2 by the station's Dobson unit (2.6867e16 molec cm-2).\n",
      geoms_option_text,
      "The file is written under a temporary name and renamed into place, only over an\n"
      "earlier file of its format (HDF5 for 007, HDF4 for 004 and 006), an empty file or\n"
      "nothing, never over an input. Its name goes to standard output.\n"
      "\n"
      "Exit status: 0 success; 1 an input or output failure (one line on standard error;\n"
      "nothing is written); 2 refused metadata, or a command line the program does not take.\n");
}

int run_geoms_program(int argc, char** argv) {
  return program.exit_status_of([&] {
    GeomsCommand command;
    GeomsOptions& options = command.options;
    program.read(
        geoms_option_table(command), [&options](const std::string& arg) { options.products.push_back(arg); }, argc,
        argv);
    if (command.action == GeomsCommand::Action::help) {
      output::write_standard_output(geoms_help_text());
      return 0;
    }
    if (command.action == GeomsCommand::Action::version) {
      output::write_standard_output(version::version_text());
      return 0;
    }
    if (options.products.empty()) program.refuse("at least one station product is needed");
    if (options.output.empty()) program.refuse("-o names the GEOMS file (or a folder for it): it is needed");
    if (options.metadata.empty()) program.refuse("--metadata names the station's metadata file: it is needed");
    output::install_signal_handlers();
    const GeomsResult result = run_geoms(options);
    for (const std::string& w : result.warnings) program.report("warning: " + w);
    output::write_standard_output(files::shown_text(result.path) + "\n");
    return 0;
  });
}

}  // namespace o3avk::geoms
