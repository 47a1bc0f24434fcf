#include "cli/command_line.hpp"

#include "cli/option_text.hpp"
#include "product/product_fields.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace o3avk::cli {

namespace {

[[noreturn]] void usage(const std::string& what) { throw UsageError(what + "; see 'o3avk --help'"); }

unsigned parse_jobs(std::string_view text) {
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (error != std::errc() || end != text.data() + text.size() || jobs == 0)
    usage("--jobs needs a positive whole number, found '" + files::shown_token(text) + "'");
  return jobs;
}

double parse_altitude(const std::string& text) {
  double altitude = std::nan("");
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), altitude);
  if (error != std::errc() || end != text.data() + text.size()) altitude = std::nan("");
  const std::string problem = product::station_altitude_problem(altitude, text);
  if (!problem.empty()) usage("--site-altitude: " + problem);
  return altitude;
}

double parse_scattering_altitude(const std::string& text) {
  double km = std::nan("");
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), km);
  if (error != std::errc() || end != text.data() + text.size()) km = std::nan("");
  const std::string problem = product::scattering_altitude_problem(km, text, NAN);
  if (!problem.empty()) usage("--scattering-altitude: " + problem);
  return km;
}

double parse_wait(const std::string& text) {
  double seconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0) || !std::isfinite(seconds))
    usage("--wait needs a number of seconds, 0 or more, found '" + files::shown_token(text) + "'");
  return seconds;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  // The command line as given, for the history a product keeps: arguments with blanks quoted.
  line.options.command_line = "o3avk";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool quote = arg.empty() || arg.find_first_of(" \t'\"") != std::string_view::npos;
    std::string& text = line.options.command_line;
    text.push_back(' ');
    if (quote) text.push_back('\'');
    text.append(arg);
    if (quote) text.push_back('\'');
  }
  bool options_end = false;
  std::string scattering_given;  // --scattering-altitude's value as given
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The value of an option: the rest of the argument (-CDIR, --directory=DIR) or the next one.
    auto value = [&](std::string_view option, std::size_t attached_at, const char* what) -> std::string {
      if (arg.size() > attached_at) return std::string(arg.substr(attached_at + (arg[attached_at] == '=' ? 1 : 0)));
      if (i + 1 >= argc) usage("option '" + std::string(option) + "' needs " + what);
      return argv[++i];
    };
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      usage("unexpected argument '" + files::shown_token(arg) + "' (to run in another folder: -C DIR)");
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      line.action = CommandLine::Action::help;
    } else if (arg == "--version") {
      line.action = CommandLine::Action::version;
    } else if (arg == "-v" || arg == "--verbose") {
      line.options.verbose = true;
    } else if (arg == "--recover") {
      line.action = CommandLine::Action::recover;
    } else if (arg == "--legacy-markers") {
      line.options.choices.markers = site::MarkerRules::legacy;
    } else if (arg.substr(0, 2) == "-C") {
      line.options.directory = value("-C", 2, "a folder");
      if (line.options.directory.empty()) usage("option '-C' needs a folder");
    } else if (arg == "--directory" || arg.substr(0, 12) == "--directory=") {
      line.options.directory = value("--directory", 11, "a folder");
      if (line.options.directory.empty()) usage("option '--directory' needs a folder");
    } else if (arg.substr(0, 2) == "-j") {
      line.options.jobs = parse_jobs(value("-j", 2, "a number"));
    } else if (arg == "--jobs" || arg.substr(0, 7) == "--jobs=") {
      line.options.jobs = parse_jobs(value("--jobs", 6, "a number"));
    } else if (arg == "--netcdf" || arg.substr(0, 9) == "--netcdf=") {
      line.options.netcdf = value("--netcdf", 8, "a file name");
      if (line.options.netcdf.empty()) usage("option '--netcdf' needs a file name");
    } else if (arg == "--wait" || arg.substr(0, 7) == "--wait=") {
      line.options.wait_seconds = parse_wait(value("--wait", 6, "a number of seconds"));
    } else if (arg == "--site-name" || arg.substr(0, 12) == "--site-name=") {
      line.options.station.name = value("--site-name", 11, "a name");
      const std::string problem = product::station_name_problem(line.options.station.name);
      if (!problem.empty()) usage("--site-name: " + problem);
    } else if (arg == "--site-altitude" || arg.substr(0, 16) == "--site-altitude=") {
      line.options.station.altitude = parse_altitude(value("--site-altitude", 15, "a number of metres"));
    } else if (arg == "--scattering-altitude" || arg.substr(0, 22) == "--scattering-altitude=") {
      scattering_given = value("--scattering-altitude", 21, "a number of km");
      line.options.choices.scattering_altitude = parse_scattering_altitude(scattering_given);
    } else {
      usage("unknown option '" + files::shown_token(arg) + "'");
    }
  }
  // The light paths end at the station: its air masses are placed from its altitude.
  choices::RunChoices& choices = line.options.choices;
  choices.station_altitude = product::station_altitude_km(line.options.station);
  if (!scattering_given.empty()) {
    const std::string problem = product::scattering_altitude_problem(choices.scattering_altitude, scattering_given,
                                                                     line.options.station.altitude);
    if (!problem.empty()) usage("--scattering-altitude: " + problem);
  }
  return line;
}

std::string help_text() {
  std::string text =
      "Usage: o3avk [OPTION]...\n"
      "Ozone column averaging kernels and profiles for one site and one wavelength.\n"
      "\n"
      "Reads, in the station folder (the current one, or DIR): input_file_o3_avk.dat (the run\n"
      "settings), the measurement list it names, o3_avk_lat_NN.dat and o3_prof_lat_NN.dat (the\n"
      "tables of the two latitude bands around the site) and albedo_MM_494nm.dat (the twelve\n"
      "monthly albedo maps). Writes o3_avk_output.dat and o3_prof_output.dat there, both\n"
      "together or neither.\n"
      "\n"
      "Options:\n";
  // Each option of the options' text: its names at two blanks in (a short name's place kept
  // where it has none), its description beside them from column 25, wrapped before column 81.
  constexpr std::size_t indent = 24;
  constexpr std::size_t width = 80;
  std::string_view rest = option_text;
  std::string description;
  auto flush = [&] {
    std::size_t column = text.size() - (text.rfind('\n') + 1);
    std::size_t from = 0;
    while (from < description.size()) {
      std::size_t end = description.find(' ', from);
      if (end == std::string::npos) end = description.size();
      const std::string_view word(description.data() + from, end - from);
      if (column > indent && column + 1 + word.size() > width) {
        text += "\n" + std::string(indent, ' ');
        column = indent;
      } else if (column > indent) {
        text += ' ';
        ++column;
      }
      text.append(word);
      column += word.size();
      from = end + 1;
    }
    if (!description.empty()) text += '\n';
    description.clear();
  };
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line.substr(0, 2) == "  ") {
      if (!description.empty()) description += ' ';
      description.append(line.substr(2));
      continue;
    }
    flush();
    std::string names = line[1] == '-' ? "      " + std::string(line) : "  " + std::string(line);
    if (names.size() + 2 > indent)
      names += "\n" + std::string(indent - 2, ' ');
    else
      names.resize(indent - 2, ' ');
    text += names + "  ";
  }
  flush();
  return text +
         "\n"
         "Exit status: 0 success; 1 an input or output failure (one line on standard error);\n"
         "2 settings refused, or a command line the tool does not take.\n"
         "\n"
         "The manual: man o3avk (doc/o3avk.1.in in the sources).\n";
}

}  // namespace o3avk::cli
