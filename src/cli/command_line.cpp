#include "cli/command_line.hpp"

#include <cmath>

#include "cli/option_text.hpp"
#include "product/product_fields.hpp"
#include "textio/whole_token.hpp"

namespace o3avk::cli {

namespace {

const arguments::Program program("o3avk");

}  // namespace

std::vector<arguments::Option> option_table(CommandLine& line) {
  run::RunOptions& o = line.options;
  auto action = [&line](CommandLine::Action a) { return [&line, a](const std::string&) { line.action = a; }; };
  // clang-format off
  return {
      {"-C", "--directory", "a folder", [&o](const std::string& dir) { o.directory = dir; }},
      {"-j", "--jobs", "a number", [&o](const std::string& n) { o.jobs = program.positive_count("--jobs", n); }},
      {nullptr, "--netcdf", "a file name", [&o](const std::string& file) { o.netcdf = file; }},
      {nullptr, "--wait", "a number of seconds", [&o](const std::string& text) {
         double seconds = -1;
         if (!textio::whole_token(text, seconds) || !(seconds >= 0) || !std::isfinite(seconds))
           program.refuse("--wait needs a number of seconds, 0 or more, found '" + files::shown_token(text) + "'");
         o.wait_seconds = seconds;
       }},
      {nullptr, "--recover", nullptr, action(CommandLine::Action::recover)},
      {nullptr, "--site-name", "a name", [&o](const std::string& name) {
         if (const std::string problem = product::station_name_problem(name); !problem.empty())
           program.refuse("--site-name: " + problem);
         o.station.name = name;
       }, true},
      {nullptr, "--site-altitude", "a number of metres", [&o](const std::string& text) {
         double altitude = std::nan("");
         textio::whole_token(text, altitude);
         if (const std::string problem = product::station_altitude_problem(altitude, text); !problem.empty())
           program.refuse("--site-altitude: " + problem);
         o.station.altitude = altitude;
       }},
      {nullptr, "--scattering-altitude", "a number of km", [&line, &o](const std::string& text) {
         double km = std::nan("");
         textio::whole_token(text, km);
         if (const std::string problem = product::scattering_altitude_problem(km, text, NAN); !problem.empty())
           program.refuse("--scattering-altitude: " + problem);
         o.choices.scattering_altitude = km;
         line.scattering_given = text;
       }},
      {nullptr, "--legacy-markers", nullptr, [&o](const std::string&) { o.choices.markers = site::MarkerRules::legacy; }},
      {"-v", "--verbose", nullptr, [&o](const std::string&) { o.verbose = true; }},
      {"-h", "--help", nullptr, action(CommandLine::Action::help)},
      {nullptr, "--version", nullptr, action(CommandLine::Action::version)},
  };
  // clang-format on
}

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  line.options.command_line = program.quoted(argc, argv);
  program.read(
      option_table(line),
      [](const std::string& arg) {
        program.refuse("unexpected argument '" + files::shown_token(arg) + "' (to run in another folder: -C DIR)");
      },
      argc, argv);
  // The light paths end at the station: its air masses are placed from its altitude.
  choices::RunChoices& choices = line.options.choices;
  choices.station_altitude = product::station_altitude_km(line.options.station);
  if (!line.scattering_given.empty()) {
    const std::string problem = product::scattering_altitude_problem(choices.scattering_altitude, line.scattering_given,
                                                                     line.options.station.altitude);
    if (!problem.empty()) program.refuse("--scattering-altitude: " + problem);
  }
  return line;
}

std::string help_text() {
  return arguments::help_text(
      "Usage: o3avk [OPTION]...\n"
      "Ozone column averaging kernels and profiles for one site and one wavelength.\n"
      "\n"
      "Reads, in the station folder (the current one, or DIR): input_file_o3_avk.dat (the run\n"
      "settings), the measurement list it names, o3_avk_lat_NN.dat and o3_prof_lat_NN.dat (the\n"
      "tables of the two latitude bands around the site) and albedo_MM_494nm.dat (the twelve\n"
      "monthly albedo maps). Writes o3_avk_output.dat and o3_prof_output.dat there, both\n"
      "together or neither.\n",
      option_text,
      "Exit status: 0 success; 1 an input or output failure (one line on standard error);\n"
      "2 settings refused, or a command line the tool does not take.\n"
      "\n"
      "The manual: man o3avk (doc/o3avk.1.in in the sources).\n");
}

}  // namespace o3avk::cli
