#include "geoms/geoms_command.hpp"

#include <iostream>
#include <new>
#include <string_view>
#include <vector>

#include "files/errors.hpp"
#include "geoms/geoms_run.hpp"
#include "output/signals.hpp"
#include "output/standard_output.hpp"
#include "version/version.hpp"

namespace o3avk::geoms {

namespace {

[[noreturn]] void usage(const std::string& what) { throw UsageError(what + "; see 'o3avk-geoms --help'"); }

}  // namespace

std::string geoms_help_text() {
  return "Usage: o3avk-geoms STATION.nc... -o FILE --metadata META [--extras EXTRAS.csv]\n"
         "                   [--template 007|006|004]\n"
         "The station's ozone columns, kernels and a priori profiles as a GEOMS file of the\n"
         "template GEOMS-TE-UVVIS-DOAS-ZENITH-GAS, for the network's archive.\n"
         "\n"
         "Each STATION.nc is a netCDF product of o3avk (a year as one file, or as one file a\n"
         "month); their records with a kernel are written in time order, the column in\n"
         "Pmolec cm-2 by the station's Dobson unit (2.6867e16 molec cm-2).\n"
         "\n"
         "Options:\n"
         "  -o FILE              the GEOMS file; a folder takes the template's file name\n"
         "                       (groundbased_SOURCE_LOCATION_START_STOP_VERSION.h5), built from\n"
         "                       the attributes\n"
         "  --metadata META      the station's global attributes, one 'ATTRIBUTE = value' a\n"
         "                       line (PI_*, DO_*, DS_*, DATA_DESCRIPTION, DATA_SOURCE,\n"
         "                       DATA_LOCATION, DATA_FILE_VERSION, DATA_RULES_OF_USE,\n"
         "                       FILE_ACCESS and any other of the template's)\n"
         "  --extras EXTRAS.csv  what the station knows besides the product, a row per record\n"
         "                       by its list_index: column_random_uncertainty and\n"
         "                       column_systematic_uncertainty (DU), amf, start and stop\n"
         "                       (ISO 8601), cloud_conditions, profile (a file of altitude,\n"
         "                       pressure and temperature), product\n"
         "  --template VERSION   007 (HDF5, the default), 006 or 004 (HDF4)\n"
         "  -h, --help           show this text and exit\n"
         "      --version        show the version and exit\n"
         "\n"
         "The file is written under a temporary name and renamed into place, only over an\n"
         "earlier file of its format (HDF5 for 007, HDF4 for 004 and 006), an empty file or\n"
         "nothing, never over an input. Its name goes to standard output.\n"
         "\n"
         "Exit status: 0 success; 1 an input or output failure (one line on standard error;\n"
         "nothing is written); 2 refused metadata, or a command line the program does not take.\n";
}

int run_geoms_program(int argc, char** argv) {
  auto report = [](const std::string& message) { std::cerr << "o3avk-geoms: " << files::shown_text(message) << '\n'; };
  try {
    try {
      GeomsOptions options;
      bool output_given = false, template_given = false;
      bool options_end = false;
      for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view option, const char* what) -> std::string {
          const std::size_t eq = arg.find('=');
          if (arg.substr(0, 2) == "--" && eq != std::string_view::npos) return std::string(arg.substr(eq + 1));
          if (i + 1 >= argc) usage("option '" + std::string(option) + "' needs " + what);
          return argv[++i];
        };
        auto is = [&](std::string_view name) {
          return arg == name ||
                 (name.substr(0, 2) == "--" && arg.substr(0, name.size() + 1) == std::string(name) + "=");
        };
        auto once = [&](bool& given, const char* option) {
          if (given) usage(std::string("option '") + option + "' given twice");
          given = true;
        };
        if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
          options.products.emplace_back(arg);
        } else if (arg == "--") {
          options_end = true;
        } else if (arg == "-h" || arg == "--help") {
          output::write_standard_output(geoms_help_text());
          return 0;
        } else if (arg == "--version") {
          output::write_standard_output(version::version_text());
          return 0;
        } else if (arg == "-o") {
          once(output_given, "-o");
          options.output = value("-o", "a file or folder name");
        } else if (is("--metadata")) {
          if (!options.metadata.empty()) usage("option '--metadata' given twice");
          options.metadata = value("--metadata", "a file name");
        } else if (is("--extras")) {
          if (!options.extras.empty()) usage("option '--extras' given twice");
          options.extras = value("--extras", "a file name");
        } else if (is("--template")) {
          once(template_given, "--template");
          options.version = value("--template", "007, 006 or 004");
          if (options.version != "007" && options.version != "006" && options.version != "004")
            usage("--template takes 007, 006 or 004, found '" + files::shown_token(options.version) + "'");
        } else {
          usage("unknown option '" + files::shown_token(arg) + "'");
        }
      }
      if (options.products.empty()) usage("at least one station product is needed");
      if (options.output.empty()) usage("-o names the GEOMS file (or a folder for it): it is needed");
      if (options.metadata.empty()) usage("--metadata names the station's metadata file: it is needed");
      output::install_signal_handlers();
      const GeomsResult result = run_geoms(options);
      for (const std::string& w : result.warnings) report("warning: " + w);
      output::write_standard_output(files::shown_text(result.path) + "\n");
      return 0;
    } catch (const UsageError& e) {
      report(e.what());
      return 2;
    }
  } catch (const IoError& failure) {
    report(failure.what());
  } catch (const std::bad_alloc&) {
    report("out of memory");
  }
  return 1;
}

}  // namespace o3avk::geoms
