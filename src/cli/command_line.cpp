#include "cli/command_line.hpp"

#include <charconv>
#include <string_view>

namespace o3avk::cli {

namespace {

[[noreturn]] void usage(const std::string& what) { throw UsageError(what + "; see 'o3avk --help'"); }

unsigned parse_jobs(std::string_view text) {
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (error != std::errc() || end != text.data() + text.size() || jobs == 0)
    usage("--jobs needs a positive whole number, found '" + std::string(text) + "'");
  return jobs;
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
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The value of an option: the rest of the argument (-CDIR, --directory=DIR) or the next one.
    auto value = [&](std::string_view option, std::size_t attached_at, const char* what) -> std::string {
      if (arg.size() > attached_at) return std::string(arg.substr(attached_at + (arg[attached_at] == '=' ? 1 : 0)));
      if (i + 1 >= argc) usage("option '" + std::string(option) + "' needs " + what);
      return argv[++i];
    };
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      usage("unexpected argument '" + std::string(arg) + "' (to run in another folder: -C DIR)");
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      line.action = CommandLine::Action::help;
    } else if (arg == "--version") {
      line.action = CommandLine::Action::version;
    } else if (arg == "--legacy-markers") {
      line.options.markers = evaluate::MarkerRules::legacy;
    } else if (arg.substr(0, 2) == "-C") {
      line.options.directory = value("-C", 2, "a folder");
    } else if (arg == "--directory" || arg.substr(0, 12) == "--directory=") {
      line.options.directory = value("--directory", 11, "a folder");
    } else if (arg.substr(0, 2) == "-j") {
      line.options.jobs = parse_jobs(value("-j", 2, "a number"));
    } else if (arg == "--jobs" || arg.substr(0, 7) == "--jobs=") {
      line.options.jobs = parse_jobs(value("--jobs", 6, "a number"));
    } else if (arg == "--netcdf" || arg.substr(0, 9) == "--netcdf=") {
      line.options.netcdf = value("--netcdf", 8, "a file name");
      if (line.options.netcdf.empty()) usage("option '--netcdf' needs a file name");
    } else {
      usage("unknown option '" + std::string(arg) + "'");
    }
    if (line.options.directory.empty()) usage("option '-C' needs a folder");
  }
  return line;
}

std::string help_text() {
  return "Usage: o3avk [OPTION]...\n"
         "Ozone column averaging kernels and profiles for one site and one wavelength.\n"
         "\n"
         "Reads, in the station folder (the current one, or DIR): input_file_o3_avk.dat (the run\n"
         "settings), the measurement list it names, o3_avk_lat_NN.dat and o3_prof_lat_NN.dat (the\n"
         "tables of the two latitude bands around the site) and albedo_MM_494nm.dat (the twelve\n"
         "monthly albedo maps). Writes o3_avk_output.dat and o3_prof_output.dat there, both\n"
         "together or neither.\n"
         "\n"
         "Options:\n"
         "  -C, --directory DIR   run in DIR: read the inputs and write the outputs there\n"
         "  -j, --jobs N          use at most N threads (default: every processor allowed)\n"
         "      --netcdf FILE     also write the run as a netCDF product (HARP conventions) to\n"
         "                        FILE, in full precision, together with the text files\n"
         "      --legacy-markers  compute as earlier tools did, for comparison with their files:\n"
         "                        missing rows and marker values interpolated as numbers, the\n"
         "                        albedo maps read at the tables' latitude\n"
         "  -h, --help            show this text and exit\n"
         "      --version         show the version and exit\n"
         "\n"
         "Exit status: 0 success; 1 an input or output failure (one line on standard error);\n"
         "2 settings refused, or a command line the tool does not take.\n"
         "\n"
         "The manual: man o3avk (doc/o3avk.1 in the sources).\n";
}

}  // namespace o3avk::cli
