#include "compare/compare_command.hpp"

#include <charconv>
#include <cmath>
#include <iostream>
#include <new>
#include <optional>
#include <string_view>

#include "compare/compare_run.hpp"
#include "files/errors.hpp"
#include "output/signals.hpp"
#include "output/standard_output.hpp"
#include "version/version.hpp"

namespace o3avk::compare {

namespace {

[[noreturn]] void usage(const std::string& what) { throw UsageError(what + "; see 'o3avk-compare --help'"); }

double positive(std::string_view option, const std::string& text) {
  double value = NAN;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value > 0) || !std::isfinite(value))
    usage(std::string(option) + " needs a positive number, found '" + files::shown_token(text) + "'");
  return value;
}

unsigned jobs(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0)
    usage("--jobs needs a positive whole number, found '" + files::shown_token(text) + "'");
  return value;
}

}  // namespace

std::string compare_help_text() {
  return "Usage: o3avk-compare STATION CORRELATIVE... (-o OUT.nc | --csv OUT.csv) [OPTION]...\n"
         "       o3avk-compare --merge PART.nc... (-o OUT.nc | --csv OUT.csv)\n"
         "The station's ozone columns against a satellite's or a model's profiles, smoothed with\n"
         "the station's kernels.\n"
         "\n"
         "STATION is a netCDF product of o3avk (or a folder of them, merged over months or not);\n"
         "each CORRELATIVE is a file HARP imports, or a folder of them. Each station record with a\n"
         "kernel is paired with the correlative samples within the time and the distance, their\n"
         "ozone brought to the kernel's layers as partial columns (the part of each layer above the\n"
         "station's altitude only, the a priori above the profile's top) and smoothed:\n"
         "sum A x + sum (1 - A) xa.\n"
         "\n"
         "Options:\n"
         "  -o FILE              the comparison as a netCDF product (HARP conventions), one record\n"
         "                       per paired station record\n"
         "  --csv FILE           the same as a table, one line per pair\n"
         "  --time HOURS         at most this far apart in time (default 12)\n"
         "  --distance KM        at most this far apart (default 300)\n"
         "  --filter OPERATIONS  HARP operations applied to each correlative file as it is read\n"
         "                       (e.g. 'validity == 0')\n"
         "  --pick nearest|mean  the nearest sample, in distance then in time (default), or the\n"
         "                       mean over all within the criteria\n"
         "  --location station|airmass|footprint|layers\n"
         "                       where a record's samples are looked for: within the distance of\n"
         "                       the station (default); of the centre of the air mass the\n"
         "                       measurement saw (the station product's airmass_centre_*); the\n"
         "                       mean of all inside its footprint (latitude_bounds and\n"
         "                       longitude_bounds: harpcollocate's --point-in-area-xy pairs; no\n"
         "                       --distance, no --pick nearest); or each layer from the sample\n"
         "                       nearest its own air-mass point (airmass_latitude and\n"
         "                       airmass_longitude), within the distance of it (no --pick mean)\n"
         "  --pairs FILE         every sample each pair used, as a table: station_index,\n"
         "                       station_product, correlative_file, correlative_index (the files\n"
         "                       by their names, as HARP's source_product gives them)\n"
         "  --keep-going         skip a correlative file that cannot be read or brought to the\n"
         "                       layers, with a warning naming it and why (default: stop there)\n"
         "  -j, --jobs N         read the correlative files in at most N processes, and never\n"
         "                       more than the processors the process may use (default: one for\n"
         "                       each of them); the outputs are the same, byte for byte\n"
         "  --merge              merge PART.nc..., the products of runs over parts of the\n"
         "                       correlative files given in the order of their files, into what\n"
         "                       one run over all of them writes (the same pairs and columns with\n"
         "                       --pick nearest, the means to 1e-12 with --pick mean); parts of\n"
         "                       other stations, criteria or filters are refused\n"
         "  -h, --help           show this text and exit\n"
         "      --version        show the version and exit\n"
         "\n"
         "No value is zero ozone: where a sample's profile has none (a gap, below its lowest value,\n"
         "above its highest) the layers take the station's a priori, and each pair counts them.\n"
         "\n"
         "The outputs are written under temporary names and replaced together. On standard output:\n"
         "the station, the pairs, the records without a kernel, the samples read and left out, the\n"
         "difference smoothed minus station (mean and standard deviation, median and robust spread,\n"
         "DU and %), the unsmoothed difference, the correlation, then by month.\n"
         "\n"
         "Exit status: 0 success; 1 an input or output failure, or no pair at all (one line on\n"
         "standard error; nothing is written); 2 a command line the program does not take.\n";
}

int run_compare_program(int argc, char** argv) {
  auto report = [](const std::string& message) {
    std::cerr << "o3avk-compare: " << files::shown_text(message) << '\n';
  };
  try {
    try {
      CompareOptions options;
      options.command_line = "o3avk-compare";
      options.workers = 0;  // every processor
      for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool quote = arg.empty() || arg.find_first_of(" \t'\"") != std::string_view::npos;
        std::string& text = options.command_line;
        text.push_back(' ');
        if (quote) text.push_back('\'');
        text.append(arg);
        if (quote) text.push_back('\'');
      }
      std::vector<std::string> positional;
      bool options_end = false, merge = false, distance_given = false, pick_given = false;
      std::string comparing;  // the first option of a comparison's own, which --merge does not take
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
        if (!options_end && arg.size() > 1 && arg[0] == '-' && comparing.empty() && arg != "-o" && !is("--csv") &&
            arg != "--merge" && arg != "--")
          comparing = std::string(arg.substr(0, arg.find('=')));
        if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
          positional.emplace_back(arg);
        } else if (arg == "--merge") {
          merge = true;
        } else if (arg == "--") {
          options_end = true;
        } else if (arg == "-h" || arg == "--help") {
          output::write_standard_output(compare_help_text());
          return 0;
        } else if (arg == "--version") {
          output::write_standard_output(version::version_text());
          return 0;
        } else if (arg.substr(0, 2) == "-j") {
          options.workers = jobs(arg.size() > 2 ? std::string(arg.substr(2)) : value("-j", "a number"));
        } else if (is("--jobs")) {
          options.workers = jobs(value("--jobs", "a number"));
        } else if (arg == "-o") {
          options.output = value("-o", "a file name");
        } else if (is("--csv")) {
          options.csv = value("--csv", "a file name");
        } else if (is("--time")) {
          options.criteria.hours = positive("--time", value("--time", "a number of hours"));
        } else if (is("--distance")) {
          options.criteria.km = positive("--distance", value("--distance", "a number of km"));
          distance_given = true;
        } else if (is("--location")) {
          const std::string location = value("--location", "station, airmass, footprint or layers");
          const std::optional<Location> named = location_named(location);
          if (!named)
            usage("--location takes station, airmass, footprint or layers, found '" + files::shown_token(location) +
                  "'");
          options.criteria.location = *named;
        } else if (is("--pairs")) {
          options.pairs = value("--pairs", "a file name");
        } else if (arg == "--keep-going") {
          options.keep_going = true;
        } else if (is("--filter")) {
          options.filter = value("--filter", "HARP operations");
        } else if (is("--pick")) {
          const std::string pick = value("--pick", "nearest or mean");
          if (pick == "nearest")
            options.criteria.pick = Pick::nearest;
          else if (pick == "mean")
            options.criteria.pick = Pick::mean;
          else
            usage("--pick takes nearest or mean, found '" + files::shown_token(pick) + "'");
          pick_given = true;
        } else {
          usage("unknown option '" + files::shown_token(arg) + "'");
        }
      }
      if (merge) {
        if (!comparing.empty())
          usage("--merge takes the parts, -o and --csv: " + files::shown_token(comparing) +
                " belongs to the runs that made the parts");
        if (positional.empty()) usage("--merge needs the parts: the products of the runs over parts of the files");
        if (options.output.empty() && options.csv.empty())
          usage("-o names the merged product, --csv its table: at least one of them is needed");
        MergeOptions m;
        m.parts = positional;
        m.output = options.output;
        m.csv = options.csv;
        m.command_line = options.command_line;
        output::install_signal_handlers();
        output::write_standard_output(run_merge(m));
        return 0;
      }
      if (positional.size() < 2) usage("a station product and at least one correlative file are needed");
      if (options.output.empty() && options.csv.empty())
        usage("-o names the comparison's product, --csv its table: at least one of them is needed");
      const std::string refused = location_refusal(options.criteria, distance_given, pick_given, "--");
      if (!refused.empty()) usage(refused);
      settle_pick(options.criteria);
      options.station = positional[0];
      options.correlative.assign(positional.begin() + 1, positional.end());
      output::install_signal_handlers();
      output::write_standard_output(run_comparison(options));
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

}  // namespace o3avk::compare
