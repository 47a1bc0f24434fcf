// o3avk-synth: writes a complete set of synthetic o3avk inputs into a folder and, with
// --comparison, demonstration data for comparing the station with a satellite and a model.
//
// Every argument is checked, and the folder too, before anything is created. The files are then
// written under temporary names beside their final ones and renamed into place only once all of
// them are complete, so that a failure (a full disk, a file-size limit, memory) or SIGINT, SIGTERM,
// SIGHUP or SIGPIPE leaves the folder as it was: the temporaries removed, and the folder (with any
// parents) removed again where the run created it.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/errors.hpp"
#include "comparison_data.hpp"
#include "files/system_calls.hpp"
#include "product/netcdf_library.hpp"
#include "synth.hpp"
#include "tables/nodes.hpp"
#include "textio/whole_token.hpp"

namespace {

const char usage_text[] =
    "usage: o3avk-synth DIR [--measurements N] [--seed S] [--wavelength NM] [--lat DEG] [--lon DEG]\n"
    "                       [--albedo-mode 1|2] [--albedo A] [--unit 0|1] [--progress 0|1] [--no-tables] [--force]\n"
    "       o3avk-synth DIR --comparison [--vortex-edge] [--seed S] [--lat DEG] [--lon DEG] [--force] ...\n"
    "       o3avk-synth -h | --help\n"
    "\n"
    "Writes a synthetic station folder for o3avk into DIR (created where it does not exist): the run\n"
    "settings, a list of N measurements, the 18 averaging-kernel tables, the 18 profile climatologies\n"
    "and the 12 albedo maps, all labelled synthetic.\n"
    "\n"
    "  --measurements N  measurements in the list, a whole number (default 1000)\n"
    "  --seed S          seed of the list and the maps, a whole number (default 1)\n"
    "  --wavelength NM   the run's wavelength, 440 ... 580 nm (default 494)\n"
    "  --lat DEG         site latitude, -90 ... 90 degrees north (default 45.5)\n"
    "  --lon DEG         site longitude, degrees east (default 7.25)\n"
    "  --albedo-mode M   1 the monthly maps, 2 the fixed albedo (default 1)\n"
    "  --albedo A        the fixed ground albedo, 0 ... 1 (default 0.3)\n"
    "  --unit U          profile unit: 0 volume mixing ratio, 1 molecules per cm3 (default 0)\n"
    "  --progress P      1 the tool echoes each measurement (default 0)\n"
    "  --no-tables       only the settings and the list\n"
    "  --comparison      demonstration data with a known answer, from one synthetic true atmosphere:\n"
    "                    the list holds the twilight measurements of 2020 at the site (sunrise and\n"
    "                    sunset; at polar latitudes 06:00 and 18:00 local mean solar time), and beside\n"
    "                    the station's files come satellite/S5P_O3_2020MMDD.nc (a file a day, 20\n"
    "                    pressure levels, ozone in ppmv, a validity flag), model/MODEL_O3_2020MM.nc\n"
    "                    (3-hourly, 60 hybrid levels top down, ozone in kg/kg) and comparison/ (the\n"
    "                    truth at each measurement, truth.nc, and README.txt), the .nc files in the\n"
    "                    HARP conventions. The truth is the station's a priori of its column; the\n"
    "                    satellite holds it 3 % low, the model 4 % high, so that a comparison over the\n"
    "                    kernel's layers finds -3 % and +4 %. Not with --measurements or --no-tables;\n"
    "                    needs the netCDF library.\n"
    "  --vortex-edge     with --comparison: the truth's column rises by 100 DU over 500 km across a\n"
    "                    meridian 50 km west of the site (--lat defaults to 60), the list holds the\n"
    "                    twilight measurements of March 2020, each column the truth along the\n"
    "                    measurement's light path (its kernel over the truth at each layer's air-mass\n"
    "                    point), and satellite/VORTEX_O3_202003DD.nc the truth itself in 30 km pixels\n"
    "                    around the site, with comparison/ (truth.nc and README.txt); no model/\n"
    "  --force           write into a folder that is not empty: files of the same names are replaced,\n"
    "                    the others left as they are\n"
    "\n"
    "Nothing is written where an argument is refused (exit status 2) or writing fails (exit status 1):\n"
    "the folder is left as it was.\n";

[[noreturn]] void refuse(const std::string& message) {
  std::fprintf(stderr, "o3avk-synth: %s\n", message.c_str());
  std::exit(2);
}

// An argument as the messages show it: as given, or quoted where it would not be seen.
std::string shown(const std::string& text) {
  if (!text.empty() && text.find_first_of(" \t\n'") == std::string::npos) return text;
  return "'" + text + "'";
}

double real(const std::string& option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || std::isnan(value))
    refuse(option + " " + shown(text) + ": not a number");
  if (!std::isfinite(value)) refuse(option + " " + shown(text) + ": not a finite number");
  return value;
}

double real_within(const std::string& option, const std::string& text, double lo, double hi, const char* what) {
  const double value = real(option, text);
  if (!(value >= lo && value <= hi)) refuse(option + " " + shown(text) + ": outside " + what);
  return value;
}

// A count or a seed: a whole number 0 or more, written in digits, that fits 64 bits.
std::uint64_t whole(const std::string& option, const std::string& text) {
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    // Digits alone are no number only beyond 64 bits.
    std::uint64_t value = 0;
    if (!o3avk::textio::whole_token(text, value))
      refuse(option + " " + text + ": too large (at most 18446744073709551615)");
    return value;
  }
  // Why it is not one, for the message.
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || std::isnan(value))
    refuse(option + " " + shown(text) + ": not a number");
  if (value < 0) refuse(option + " " + shown(text) + ": negative; give a whole number, 0 or more");
  if (value != std::floor(value)) refuse(option + " " + shown(text) + ": not a whole number");
  refuse(option + " " + shown(text) + ": write the whole number in digits (0, 1, 2, ...)");
}

int choice(const std::string& option, const std::string& text, int first, int second, const char* meaning) {
  const bool digits = !text.empty() && text.size() < 4 && text.find_first_not_of("0123456789") == std::string::npos;
  const int value = digits ? std::stoi(text) : -1;
  if (value != first && value != second) refuse(option + " " + shown(text) + ": not " + meaning);
  return value;
}

// The folder's parents and itself, created where missing, and the files' temporaries; the
// signal handler removes them, so both are in place before the handled signals are unblocked.
std::vector<std::string> created_folders;
std::vector<std::string> temporaries;
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void remove_what_was_created() {
  for (const std::string& temporary : temporaries) ::unlink(temporary.c_str());
  for (auto it = created_folders.rbegin(); it != created_folders.rend(); ++it) ::rmdir(it->c_str());
}

extern "C" void on_signal(int signal_number) {
  remove_what_was_created();  // unlink and rmdir only: safe in a handler
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : handled_signals) sigaddset(&set, s);
  return set;
}

[[noreturn]] void fail(const std::string& message, const std::string& dir) {
  remove_what_was_created();
  std::fprintf(stderr, "o3avk-synth: %s; %s is left as it was\n", message.c_str(), dir.c_str());
  std::exit(1);
}

// Creates `dir` and its missing parents, as mkdir -p does, noting those it made.
void create_folder(const std::string& dir) {
  std::filesystem::path prefix;
  for (const auto& part : std::filesystem::path(dir)) {
    prefix /= part;
    if (part.empty()) continue;  // a trailing slash
    if (::mkdir(prefix.c_str(), 0777) == 0)
      created_folders.push_back(prefix.string());
    else if (errno != EEXIST)
      fail(prefix.string() + ": cannot be created: " + std::strerror(errno), dir);
  }
}

// The folder as it stands: missing (to be created), or a folder that is empty, or one that holds
// files and is written into only with --force, where no name of the run's files is a folder.
// Returns whether it exists.
bool check_folder(const std::string& dir, const std::vector<o3avk::synth::InputFile>& files, bool force) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    std::fprintf(stderr, "o3avk-synth: %s: cannot be examined: %s\n", dir.c_str(), std::strerror(errno));
    std::exit(1);
  }
  if (!S_ISDIR(st.st_mode)) refuse(shown(dir) + ": not a folder");
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) {
    std::fprintf(stderr, "o3avk-synth: %s: cannot be read: %s\n", dir.c_str(), std::strerror(errno));
    std::exit(1);
  }
  bool empty = true;
  while (const dirent* entry = ::readdir(listing))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  ::closedir(listing);
  if (empty) return true;
  if (!force) refuse(shown(dir) + ": not empty; --force writes into it, replacing files of the same names");
  for (const auto& file : files) {
    const std::string path = (std::filesystem::path(dir) / file.name).string();
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      refuse(shown(path) + ": a folder, where --force would replace a file");
  }
  return true;
}

// A new file beside `path`, created exclusively with the permissions the umask gives.
int create_temporary(const std::string& path, std::string& temporary) {
  for (int attempt = 0;; ++attempt) {
    temporary = path + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

// What the command line asks for.
struct Request {
  o3avk::synth::Options options;
  std::string dir;
  bool tables = true;
  bool force = false;
  bool comparison = false;
  bool vortex_edge = false;
};

Request read_command_line(int argc, char** argv) {
  Request r;
  bool dir_given = false;
  bool measurements_given = false, latitude_given = false;
  o3avk::synth::Options& options = r.options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) refuse(arg + ": no value given");
      return argv[++i];
    };
    if (arg == "--measurements") {
      options.measurements = whole(arg, value());
      measurements_given = true;
    } else if (arg == "--seed")
      options.seed = whole(arg, value());
    else if (arg == "--wavelength")
      options.wavelength =
          real_within(arg, value(), o3avk::tables::wavelength_first, o3avk::tables::wavelength_last, "440 ... 580 nm");
    else if (arg == "--lat") {
      options.latitude = real_within(arg, value(), -90, 90, "-90 ... 90 degrees north");
      latitude_given = true;
    } else if (arg == "--lon")
      options.longitude = real(arg, value());
    else if (arg == "--albedo-mode")
      options.albedo_mode = choice(arg, value(), 1, 2, "1 (the monthly maps) or 2 (a fixed albedo)");
    else if (arg == "--albedo")
      options.ground_albedo = real_within(arg, value(), 0, 1, "0 ... 1");
    else if (arg == "--unit")
      options.unit_option = choice(arg, value(), 0, 1, "0 (volume mixing ratio) or 1 (molecules per cm3)");
    else if (arg == "--progress")
      options.progress_option = choice(arg, value(), 0, 1, "0 (no echo) or 1 (echo)");
    else if (arg == "--no-tables")
      r.tables = false;
    else if (arg == "--force")
      r.force = true;
    else if (arg == "--comparison")
      r.comparison = true;
    else if (arg == "--vortex-edge")
      r.vortex_edge = true;
    else if (!arg.empty() && arg[0] == '-')
      refuse(arg + ": unknown option (o3avk-synth --help lists them)");
    else if (dir_given)
      refuse(shown(arg) + ": a second folder, after " + shown(r.dir) + "; give one");
    else if (arg.empty())
      refuse("'': a folder needs a name");
    else {
      r.dir = arg;
      dir_given = true;
    }
  }
  if (!dir_given) refuse("no folder given (o3avk-synth --help shows the usage)");
  if (r.comparison && measurements_given)
    refuse("--measurements: not with --comparison, whose list is the twilight measurements of a year");
  if (r.comparison && !r.tables)
    refuse("--no-tables: not with --comparison, whose truth is the a priori of the tables");
  if (r.comparison && !o3avk::synth::comparison_available())
    refuse("--comparison: this build of o3avk-synth has no netCDF library (Debian: libnetcdf-dev)");
  if (r.vortex_edge && !r.comparison) refuse("--vortex-edge: only with --comparison, whose data it changes");
  if (r.vortex_edge && !latitude_given) options.latitude = 60.0;
  return r;
}

// The files to write: the station's inputs, and with --comparison its list and the comparison's
// files in their place and beside them. Ends the program where the netCDF library cannot be
// loaded for them.
std::vector<o3avk::synth::InputFile> files_to_write(const Request& r) {
  auto files = o3avk::synth::input_files(r.options, r.tables);
  if (!r.comparison) return files;
#if O3AVK_HAVE_NETCDF
  try {
    o3avk::product::netcdf_library("--comparison");
  } catch (const o3avk::IoError& e) {
    // "--comparison: cannot be written: the netCDF library ... cannot be loaded: ..."
    const std::string why = e.what();
    const std::size_t library = why.find("the netCDF library");
    std::fprintf(stderr, "o3avk-synth: --comparison: %s\n",
                 why.substr(library == std::string::npos ? 0 : library).c_str());
    std::exit(1);
  }
#endif
  auto extra = r.vortex_edge ? o3avk::synth::vortex_edge_files(r.options) : o3avk::synth::comparison_files(r.options);
  for (auto& file : files)
    if (file.name == r.options.measurement_file) file = std::move(extra.front());
  files.insert(files.end(), std::make_move_iterator(extra.begin() + 1), std::make_move_iterator(extra.end()));
  return files;
}

// Until every file is complete, a handled signal removes what the run created and ends the run
// by that signal (one ignored when the program started, as under nohup, stays so). A write
// beyond a file-size limit fails as a write instead of killing.
void remove_created_on_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigfillset(&action.sa_mask);
  for (int s : handled_signals) {
    struct sigaction previous {};
    ::sigaction(s, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) ::sigaction(s, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

void signals_at_their_default() {
  for (int s : handled_signals) {
    struct sigaction previous {};
    ::sigaction(s, nullptr, &previous);
    if (previous.sa_handler == on_signal) ::signal(s, SIG_DFL);
  }
}

// Each file's final path, whether a file of that name was there before, and the descriptor of
// its temporary (whose name `temporaries` holds).
struct Targets {
  std::vector<std::string> paths;
  std::vector<bool> replaces;
  std::vector<int> fds;
};

Targets create_temporaries(const std::string& dir, const std::vector<o3avk::synth::InputFile>& files) {
  Targets t;
  temporaries.reserve(files.size());
  for (const auto& file : files) {
    t.paths.push_back((std::filesystem::path(dir) / file.name).string());
    struct stat st {};
    t.replaces.push_back(::lstat(t.paths.back().c_str(), &st) == 0);
    std::string temporary;
    const int fd = create_temporary(t.paths.back(), temporary);
    if (fd < 0) fail(temporary + ": cannot be created: " + std::strerror(errno), dir);
    temporaries.push_back(temporary);
    t.fds.push_back(fd);
  }
  return t;
}

// Every file written into its temporary, side by side; the first failure ends the program with
// what was created removed.
void write_temporaries(const std::string& dir, std::vector<o3avk::synth::InputFile>& files, const Targets& t) {
  std::vector<std::string> errors(files.size());
  o3avk::synth::run_parallel(files.size(), [&](std::size_t i) {
    try {
      files[i].write(
          [fd = t.fds[i], &path = t.paths[i]](std::string_view piece) { o3avk::files::write_all(fd, piece, path); });
      if (::close(t.fds[i]) != 0) errors[i] = t.paths[i] + ": cannot be written: " + std::strerror(errno);
      return;
    } catch (const o3avk::IoError& e) {
      errors[i] = e.what();
    } catch (const std::bad_alloc&) {
      errors[i] = t.paths[i] + ": cannot be written: not enough memory to make it";
    } catch (const std::length_error&) {
      errors[i] = t.paths[i] + ": cannot be written: not enough memory to make it";
    }
    ::close(t.fds[i]);
  });
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!errors[i].empty()) fail(errors[i], dir);
}

// The temporaries renamed into place; where one cannot be, the new files already in place go
// again, unless they replaced one (that cannot be undone), and the program says so: false.
bool rename_into_place(const std::string& dir, const Targets& t) {
  for (std::size_t i = 0; i < t.paths.size(); ++i) {
    if (::rename(temporaries[i].c_str(), t.paths[i].c_str()) == 0) continue;
    const std::string reason = std::strerror(errno);
    std::size_t replaced = 0;
    for (std::size_t k = 0; k < i; ++k) {
      if (t.replaces[k]) ++replaced;
      temporaries[k] = t.replaces[k] ? std::string() : t.paths[k];
    }
    remove_what_was_created();
    const std::string left = replaced == 0 ? dir + " is left as it was"
                                           : std::to_string(replaced) + " earlier files of " + dir + " were replaced";
    std::fprintf(stderr, "o3avk-synth: %s: cannot be renamed to %s: %s; %s\n", temporaries[i].c_str(),
                 t.paths[i].c_str(), reason.c_str(), left.c_str());
    return false;
  }
  return true;
}

// What was written, on standard output.
int say_what_was_written(const Request& r, const std::vector<o3avk::synth::InputFile>& files) {
  if (r.vortex_edge)
    std::printf(
        "o3avk-synth: synthetic inputs in %s (the twilight measurements of March 2020 across a vortex edge, 18 "
        "kernel tables, 18 profile climatologies, 12 albedo maps) and the comparison's satellite/ and comparison/ "
        "(%zu netCDF files)\n",
        r.dir.c_str(), static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const auto& f) {
          return f.name.ends_with(".nc");
        })));
  else if (r.comparison)
    std::printf(
        "o3avk-synth: synthetic inputs in %s (the twilight measurements of 2020, 18 kernel tables, 18 profile "
        "climatologies, 12 albedo maps) and the comparison's satellite/, model/ and comparison/ (%zu netCDF "
        "files)\n",
        r.dir.c_str(), static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const auto& f) {
          return f.name.ends_with(".nc");
        })));
  else
    std::printf("o3avk-synth: synthetic inputs in %s (%zu measurements%s)\n", r.dir.c_str(), r.options.measurements,
                r.tables ? ", 18 kernel tables, 18 profile climatologies, 12 albedo maps" : "");
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "o3avk-synth: standard output: cannot be written: %s; the folder %s is complete\n",
                 std::strerror(errno), r.dir.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Asked for anywhere, the usage is all a run does.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage_text, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  const Request request = read_command_line(argc, argv);
  std::vector<o3avk::synth::InputFile> files = files_to_write(request);
  const bool exists = check_folder(request.dir, files, request.force);

  // The handled signals are blocked while the folder and the temporaries are made, and again
  // while they are renamed.
  const sigset_t blocked = handled_set();
  ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  remove_created_on_signals();
  if (!exists) create_folder(request.dir);
  if (request.comparison)
    for (const std::string& folder :
         request.vortex_edge ? o3avk::synth::vortex_folders : o3avk::synth::comparison_folders)
      create_folder((std::filesystem::path(request.dir) / folder).string());
  const Targets targets = create_temporaries(request.dir, files);
  ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);

  write_temporaries(request.dir, files, targets);

  ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  if (!rename_into_place(request.dir, targets)) return 1;
  signals_at_their_default();
  ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  return say_what_was_written(request, files);
}
