// The synthetic station folders: tables whose kernels give back the column of their own
// profile, as the tool reads them, and o3avk-synth as a process, which writes a whole folder or
// leaves it as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#if O3AVK_HAVE_NETCDF
#include <netcdf.h>
#endif

#include "comparison_data.hpp"
#include "product/netcdf_library.hpp"
#include "site/earth.hpp"
#include "solar/solar_position.hpp"
#include "support.hpp"
#include "synth.hpp"
#include "tables/band_table.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Months (1-based) and column nodes (DU) whose kernel rows hold no data: polar night near the
// poles, and the high columns that the tropics never see.
bool missing_row_expected(int band, int month, double column) {
  switch (band) {
    case 1: return month >= 5 && month <= 8;
    case 2: return month == 6 || month == 7;
    case 17: return month == 12 || month == 1;
    case 18: return month >= 11 || month <= 2;
    case 8:
    case 9:
    case 10:
    case 11: return column >= 525;
    default: return false;
  }
}

// A kernel applied to the profile of its node gives back the profile's column, sum(A x) =
// sum(x), in the 5-digit text of the files; the climatology's layers add up to the column node;
// the kernel is about 0.2 to 0.6 at the ground, largest in the stratosphere, small at 60 km.
TEST(SynthTables, KernelsGiveBackTheColumnOfTheirOwnProfile) {
  using namespace tables;
  for (int band = 1; band <= n_bands; ++band) {
    const BandTable avk = parse_band_table(synth::avk_table_text(band), "avk", TableKind::kernel);
    const BandTable prof = parse_band_table(synth::prof_table_text(band), "prof", TableKind::profile);
    for (int a = 0; a < n_albedo; ++a)
      for (int w = 0; w < n_wavelength; ++w)
        for (int m = 0; m < n_month; ++m)
          for (int c = 0; c < n_column; ++c) {
            const std::size_t node = node_index(a, w, m, c);
            const double* A = &avk.values[value_index(0, a, w, m, c)];
            const double* x = &prof.values[value_index(0, a, w, m, c)];
            double column = 0.0;
            double applied = 0.0;
            for (int j = 0; j < n_layers; ++j) {
              column += x[j];
              applied += A[j] * x[j];
            }
            const std::string where = "band " + std::to_string(band) + ", node " + std::to_string(node);
            // Layers of 1 km; 2.6867e16 molecules per cm2 in a DU.
            EXPECT_NEAR(column * 1e5 / (column_nodes[c] * 2.6867e16), 1.0, 1e-4) << where;
            const bool missing = avk.row_column[node] < 1e17;
            ASSERT_EQ(missing, missing_row_expected(band, m + 1, column_nodes[c])) << where;
            if (missing) {
              EXPECT_EQ(avk.row_column[node], 0.0) << where;
              continue;
            }
            if (c == 0) {
              EXPECT_EQ(avk.row_column[node], 3.3584e18) << where;  // 125 DU
            }
            EXPECT_NEAR(applied / column, 1.0, 0.005) << where;
            const double* largest = std::max_element(A, A + n_layers);
            EXPECT_GE(largest - A, 20) << where;
            EXPECT_LT(largest - A, 30) << where;
            EXPECT_TRUE(A[0] > 0.2 && A[0] < 0.6) << where << ": " << A[0];
            EXPECT_LT(A[59], 0.15) << where;
          }
  }
}

testing::ToolRun synth_in(const fs::path& dir, const std::string& args, const std::string& limits = "") {
  return testing::run_in(dir, limits.empty() ? O3AVK_SYNTH_BINARY : limits + "; exec '" O3AVK_SYNTH_BINARY "'", args);
}

// Each argument is checked before anything is created: one line on standard error, exit status 2.
TEST(SynthCommandLine, RefusedArgumentsCreateNothing) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "no folder given (o3avk-synth --help shows the usage)"},
      {"station other", "other: a second folder, after station; give one"},
      {"''", "'': a folder needs a name"},
      {"station --colour blue", "--colour: unknown option (o3avk-synth --help lists them)"},
      {"station --lat", "--lat: no value given"},
      {"station --measurements many", "--measurements many: not a number"},
      {"station --measurements -5", "--measurements -5: negative; give a whole number, 0 or more"},
      {"station --measurements 2.5", "--measurements 2.5: not a whole number"},
      {"station --measurements 1e3", "--measurements 1e3: write the whole number in digits (0, 1, 2, ...)"},
      {"station --seed -1", "--seed -1: negative; give a whole number, 0 or more"},
      {"station --seed 0.5", "--seed 0.5: not a whole number"},
      {"station --seed 18446744073709551616", "--seed 18446744073709551616: too large (at most 18446744073709551615)"},
      {"station --lat 90.5", "--lat 90.5: outside -90 ... 90 degrees north"},
      {"station --lat -91", "--lat -91: outside -90 ... 90 degrees north"},
      {"station --lat nan", "--lat nan: not a number"},
      {"station --lat 45,5", "--lat 45,5: not a number"},
      {"station --lon east", "--lon east: not a number"},
      {"station --lon inf", "--lon inf: not a finite number"},
      {"station --wavelength 439.9", "--wavelength 439.9: outside 440 ... 580 nm"},
      {"station --wavelength 580.1", "--wavelength 580.1: outside 440 ... 580 nm"},
      {"station --albedo-mode 0", "--albedo-mode 0: not 1 (the monthly maps) or 2 (a fixed albedo)"},
      {"station --albedo-mode 1.5", "--albedo-mode 1.5: not 1 (the monthly maps) or 2 (a fixed albedo)"},
      {"station --albedo 1.01", "--albedo 1.01: outside 0 ... 1"},
      {"station --albedo -0.1", "--albedo -0.1: outside 0 ... 1"},
      {"station --unit 2", "--unit 2: not 0 (volume mixing ratio) or 1 (molecules per cm3)"},
      {"station --progress -1", "--progress -1: not 0 (no echo) or 1 (echo)"},
      {"station --progress ''", "--progress '': not 0 (no echo) or 1 (echo)"},
      {"station --comparison --measurements 5",
       "--measurements: not with --comparison, whose list is the twilight measurements of a year"},
      {"station --no-tables --comparison",
       "--no-tables: not with --comparison, whose truth is the a priori of the tables"},
      {"station --vortex-edge", "--vortex-edge: only with --comparison, whose data it changes"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto run = synth_in(dir.path(), c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, std::string("o3avk-synth: ") + c.message + "\n") << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.args;
  }
}

TEST(SynthCommandLine, HelpAndTheEdgesOfTheRanges) {
  for (const char* args : {"--help", "-h", "station --lat 95 --help"}) {
    TempDir dir;
    const auto run = synth_in(dir.path(), args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_EQ(run.out.rfind("usage: o3avk-synth DIR [--measurements N]", 0), 0u) << args << ": " << run.out;
    EXPECT_NE(run.out.find("--force"), std::string::npos) << args;
    EXPECT_EQ(run.err, "") << args;
    EXPECT_TRUE(fs::is_empty(dir.path())) << args;
  }
  // The ends of each range are taken, and written into the settings as given.
  const struct {
    const char* args;
    synth::Options options;
  } cases[] = {
      {"--lat -90 --wavelength 440 --albedo 0 --seed 0 --measurements 0",
       {.seed = 0, .measurements = 0, .wavelength = 440, .latitude = -90, .ground_albedo = 0}},
      {"--lat 90 --wavelength 580 --albedo 1 --albedo-mode 2 --unit 1 --progress 1 --lon -193.3 "
       "--seed 18446744073709551615 --measurements 3",
       {.seed = 18446744073709551615u,
        .measurements = 3,
        .wavelength = 580,
        .latitude = 90,
        .longitude = -193.3,
        .albedo_mode = 2,
        .ground_albedo = 1,
        .progress_option = 1,
        .unit_option = 1}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto run = synth_in(dir.path(), std::string("station --no-tables ") + c.args);
    ASSERT_EQ(run.status, 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, "o3avk-synth: synthetic inputs in station (" + std::to_string(c.options.measurements) +
                           " measurements)\n");
    EXPECT_EQ(read_file(dir / "station/input_file_o3_avk.dat"), synth::settings_text(c.options)) << c.args;
    EXPECT_EQ(read_file(dir / "station/measurements.dat"), synth::measurement_list_text(c.options)) << c.args;
    EXPECT_EQ(names_in(dir / "station"), (std::set<std::string>{"input_file_o3_avk.dat", "measurements.dat"}));
  }
}

// A folder that does not exist is made, with its parents; an empty one is written into; one
// that holds files only with --force, which replaces files of the run's names and keeps the
// others; in every refusal and failure the folder is as it was.
TEST(SynthCommandLine, TheFolderIsWrittenWholeOrLeftAsItWas) {
  {
    TempDir dir;
    const auto run = synth_in(dir.path(), "a/b/station");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "o3avk-synth: synthetic inputs in a/b/station (1000 measurements, 18 kernel tables, "
              "18 profile climatologies, 12 albedo maps)\n");
    const auto names = names_in(dir / "a/b/station");
    EXPECT_EQ(names.size(), 50u);
    EXPECT_EQ(names.count("o3_prof_lat_18.dat") + names.count("albedo_12_494nm.dat"), 2u);
    EXPECT_EQ(read_file(dir / "a/b/station/o3_avk_lat_14.dat"), synth::avk_table_text(14));
    EXPECT_EQ(read_file(dir / "a/b/station/measurements.dat"), synth::measurement_list_text(synth::Options{}));
  }
  const std::string settings = synth::settings_text(synth::Options{});
  const std::string two = synth::measurement_list_text(synth::Options{.measurements = 2});
  const std::set<std::string> before = {"notes.txt", "input_file_o3_avk.dat"};
  const struct {
    const char* row;
    const char* folder;
    const char* args;
    const char* shell;  // run in the same shell before the tool: a limit, a name in the way
    int status;
    const char* message;  // all of standard error, or where the status is 1 a part of its one line
    std::set<std::string> station_after;
  } cases[] = {
      {"empty folder", "empty", "--no-tables --measurements 2", "", 0, "", before},
      {"not empty", "station", "--no-tables --measurements 2", "", 2,
       "o3avk-synth: station: not empty; --force writes into it, replacing files of the same names\n", before},
      {"forced",
       "station",
       "--no-tables --measurements 2 --force",
       "",
       0,
       "",
       {"notes.txt", "input_file_o3_avk.dat", "measurements.dat"}},
      {"a file, not a folder", "station/notes.txt", "", "", 2, "o3avk-synth: station/notes.txt: not a folder\n",
       before},
      {"a folder where a file goes",
       "station",
       "--force --measurements 2 --no-tables",
       "mkdir station/measurements.dat",
       2,
       "o3avk-synth: station/measurements.dat: a folder, where --force would replace a file\n",
       {"notes.txt", "input_file_o3_avk.dat", "measurements.dat"}},
      // 100 blocks: the settings and the list fit, a table does not.
      {"file size limit, forced", "station", "--force --measurements 2", "ulimit -f 100", 1,
       ": cannot be written: File too large; station is left as it was\n", before},
      {"file size limit, new folder", "new/station", "--measurements 2", "ulimit -f 100", 1,
       ": cannot be written: File too large; new/station is left as it was\n", before},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "station");
    write_file(dir / "station/notes.txt", "the station's own notes\n");
    write_file(dir / "station/input_file_o3_avk.dat", "an earlier settings file\n");
    const auto run = synth_in(dir.path(), std::string(c.folder) + " " + c.args, c.shell);
    EXPECT_EQ(run.status, c.status) << c.row << ": " << run.err;
    if (c.status == 1) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.row << ": " << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.row << ": " << run.err;
    } else {
      EXPECT_EQ(run.err, c.message) << c.row;
    }
    if (c.status == 0) {
      EXPECT_EQ(read_file(dir / c.folder / "input_file_o3_avk.dat"), settings) << c.row;
      EXPECT_EQ(read_file(dir / c.folder / "measurements.dat"), two) << c.row;
    } else {
      EXPECT_EQ(read_file(dir / "station/input_file_o3_avk.dat"), "an earlier settings file\n") << c.row;
    }
    // The station's own files are kept whatever happens, and no temporary is left.
    EXPECT_EQ(read_file(dir / "station/notes.txt"), "the station's own notes\n") << c.row;
    EXPECT_EQ(names_in(dir / "station"), c.station_after) << c.row;
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"empty", "station"})) << c.row;
  }
}

// A handled signal while the files are written removes what the run made, and ends the run by
// that signal: the folder it was creating is gone again.
TEST(SynthCommandLine, ASignalWhileWritingLeavesNothing) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Long enough a list (480 MB) to be caught while it is written; the signal as the tool
      // gets it from a terminal, even where this test was started with it ignored.
      ::signal(signal_number, SIG_DFL);
      if (::chdir(dir.path().c_str()) == 0)
        ::execl(O3AVK_SYNTH_BINARY, "o3avk-synth", "new/station", "--measurements", "20000000",
                static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < give_up) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(dir / "new/station", ignored))
        if (entry.path().extension() == ".tmp") writing = true;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(writing) << signal_number;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << ": " << status;
    EXPECT_TRUE(fs::is_empty(dir.path())) << signal_number;
  }
}

#if O3AVK_HAVE_NETCDF

// The ozone column in DU of a profile over 0 ... 60 km: the number density (molec/cm3) linear in
// altitude (km) between its points, constant from the lowest point down to the ground.
double column_to_60_km(std::vector<std::pair<double, double>> points) {
  std::sort(points.begin(), points.end());
  double sum = points.front().first > 0 ? points.front().first * points.front().second : 0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const auto [z0, n0] = points[i];
    const auto [z1, n1] = points[i + 1];
    const double a = std::max(z0, 0.0), b = std::min(z1, 60.0);
    if (b <= a) continue;
    auto at = [&](double z) { return n0 + (n1 - n0) * (z - z0) / (z1 - z0); };
    sum += 0.5 * (at(a) + at(b)) * (b - a);
  }
  return sum * 1e5 / synth::molecules_per_du;
}

// Where the netCDF library cannot be loaded, --comparison is one line and nothing is created.
TEST(SynthComparison, ANetcdfLibraryThatCannotBeLoadedRefusesIt) {
  TempDir lib, dir;
  const std::string soname = product::netcdf_soname();
  write_file(lib / soname, "");  // found first on the library path, and no library
  const auto run = synth_in(dir.path(), "station --comparison", "export LD_LIBRARY_PATH='" + lib.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  const std::string head =
      "o3avk-synth: --comparison: the netCDF library " + soname + " cannot be loaded: " + (lib / soname).string();
  EXPECT_EQ(run.err.substr(0, head.size()), head) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The demonstration data's known answer, as a reader finds it with HARP: from the satellite's
// and the model's pressures and temperatures HARP derives altitudes and number densities whose
// columns over the kernel's layers are 0.97 and 1.04 times the station's, at a mid-latitude site
// (measurements at sunrise and sunset) and a polar one (at fixed times, through the polar
// night); the truth is the a priori that o3avk writes, to the bit; the files are HARP products
// and the same for a seed.
TEST(SynthComparison, TheSatelliteIsThreePercentLowAndTheModelFourPercentHigh) {
  if (!testing::have("harpcheck") || !testing::have("harpconvert")) GTEST_SKIP() << "HARP's tools are not installed";
  const struct {
    double lat, lon;
    bool twilight;  // sunrise and sunset, else 06:00 and 18:00 local mean solar time
  } sites[] = {{45.5, 7.25, true}, {78.9, 11.9, false}};
  for (const auto& site : sites) {
    const std::string row = std::to_string(site.lat) + " N";
    TempDir dir;
    char args[128];
    std::snprintf(args, sizeof args, "station --comparison --lat %g --lon %g", site.lat, site.lon);
    const auto run = synth_in(dir.path(), args);
    ASSERT_EQ(run.status, 0) << row << ": " << run.err;
    const fs::path station = dir / "station";

    // The list: two measurements a day through 2020, in time order, at the sun's rise and set or at
    // the fixed local times.
    std::istringstream list(read_file(station / "measurements.dat"));
    std::vector<double> times, columns;
    double year = 0, day = 0, column = 0;
    while (list >> year >> day >> column) {
      ASSERT_EQ(year, 2020) << row;
      times.push_back(7305 + day - 1);
      columns.push_back(column);
    }
    EXPECT_EQ(times.size(), 732u) << row;
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << row;
    for (double t : times) {
      if (site.twilight) {
        ASSERT_NEAR(solar::solar_zenith_angle(t, site.lat, site.lon), 90.0, 0.01) << row << " " << t;
      } else {
        const double local = t + site.lon / 360 - std::floor(t + site.lon / 360);
        ASSERT_NEAR(std::min(std::fabs(local - 0.25), std::fabs(local - 0.75)), 0.0, 1e-5) << row << " " << t;
      }
    }

    // The truth at each measurement is the a priori o3avk gives, bit for bit, where it gives one.
    ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "-C station --netcdf p.nc").status, 0) << row;
    const std::vector<double> apriori = testing::nc_variable(station / "p.nc", "O3_number_density_apriori");
    const std::vector<double> truth = testing::nc_variable(station / "comparison/truth.nc", "O3_number_density");
    ASSERT_EQ(truth.size(), 732u * 60) << row;
    ASSERT_EQ(apriori.size(), truth.size()) << row;
    std::size_t with_value = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
      if (std::isnan(apriori[i])) continue;
      ++with_value;
      ASSERT_EQ(apriori[i], truth[i]) << row << " value " << i;
    }
    EXPECT_EQ(with_value == truth.size(), site.twilight) << row << ": polar night only at 78.9 N";
    EXPECT_GT(with_value, truth.size() / 2) << row;

    for (const char* file : {"comparison/truth.nc", "satellite/S5P_O3_20200101.nc", "model/MODEL_O3_202012.nc"}) {
      const auto check = testing::run_in(station, std::string("harpcheck ") + file);
      EXPECT_EQ(check.status, 0) << row << " " << file << ": " << check.out << check.err;
    }
    const std::string derive =
        "harpconvert -a 'derive(altitude {time,vertical} [km]);"
        "derive(O3_number_density {time,vertical} [molec/cm3])' ";
    auto nearest_measurement = [&](double t) {
      const auto it = std::min_element(times.begin(), times.end(),
                                       [t](double a, double b) { return std::fabs(a - t) < std::fabs(b - t); });
      return static_cast<std::size_t>(it - times.begin());
    };
    auto profile = [](const std::vector<double>& z, const std::vector<double>& nd, std::size_t k, std::size_t levels) {
      std::vector<std::pair<double, double>> points;
      for (std::size_t i = 0; i < levels; ++i) points.emplace_back(z[k * levels + i], nd[k * levels + i]);
      return points;
    };

    // The satellite: at the valid pixel nearest the site, 3 % below the station's column; the
    // pass within 100 km, pixels far away too, some flagged.
    double worst = 0;
    std::size_t flagged = 0;
    for (const char* date : {"20200115", "20200410", "20200702", "20201020"}) {
      const std::string name = std::string("S5P_O3_") + date + ".nc";
      const auto converted = testing::run_in(station, derive + "satellite/" + name + " ../" + name);
      ASSERT_EQ(converted.status, 0) << row << " " << name << ": " << converted.err;
      const fs::path file = dir / name;
      const auto lat = testing::nc_variable(file, "latitude"), lon = testing::nc_variable(file, "longitude");
      const auto when = testing::nc_variable(file, "datetime"), valid = testing::nc_variable(file, "validity");
      const auto z = testing::nc_variable(file, "altitude"), nd = testing::nc_variable(file, "O3_number_density");
      ASSERT_EQ(nd.size(), lat.size() * 20) << row << " " << name;
      std::size_t nearest = lat.size();
      double nearest_km = 1e9, farthest_km = 0;
      for (std::size_t k = 0; k < lat.size(); ++k) {
        const double d = site::surface_distance_km(site.lat, site.lon, lat[k], lon[k]);
        farthest_km = std::max(farthest_km, d);
        if (valid[k] != 0) {
          ++flagged;
          continue;
        }
        if (d < nearest_km) nearest_km = d, nearest = k;
      }
      ASSERT_LT(nearest_km, 110) << row << " " << name;
      EXPECT_GT(farthest_km, 900) << row << " " << name;
      const double ratio = column_to_60_km(profile(z, nd, nearest, 20)) / columns[nearest_measurement(when[nearest])];
      worst = std::max(worst, std::fabs(ratio / synth::satellite_factor - 1));
    }
    EXPECT_LT(worst, 0.005) << row << ": the satellite";
    EXPECT_GT(flagged, 40u) << row;
    std::printf("%s: the satellite's columns 0.97 times the station's within %.3f %%\n", row.c_str(), 100 * worst);

    // The model: every 3-hourly field nearest a measurement, 4 % above the station's column,
    // integrated as above and as HARP integrates it from the layers' pressure bounds.
    worst = 0;
    double worst_harp = 0;
    for (const char* month : {"202001", "202004", "202007", "202010"}) {
      const std::string name = std::string("MODEL_O3_") + month + ".nc";
      const auto converted =
          testing::run_in(station, derive.substr(0, derive.size() - 2) +
                                       ";derive(O3_column_number_density {time} [DU])' model/" + name + " ../" + name);
      ASSERT_EQ(converted.status, 0) << row << " " << name << ": " << converted.err;
      const fs::path file = dir / name;
      const auto when = testing::nc_variable(file, "datetime"), lat = testing::nc_variable(file, "latitude"),
                 lon = testing::nc_variable(file, "longitude");
      const auto z = testing::nc_variable(file, "altitude"), nd = testing::nc_variable(file, "O3_number_density");
      const auto harp_column = testing::nc_variable(file, "O3_column_number_density");
      ASSERT_EQ(nd.size(), when.size() * 60) << row << " " << name;
      ASSERT_EQ(harp_column.size(), when.size()) << row << " " << name;
      std::size_t compared = 0;
      for (std::size_t k = 0; k < when.size(); ++k) {
        EXPECT_LT(site::surface_distance_km(site.lat, site.lon, lat[k], lon[k]), 80) << row << " " << name;
        const std::size_t m = nearest_measurement(when[k]);
        if (std::fabs(times[m] - when[k]) > 1.5 / 24) continue;
        const double ratio = column_to_60_km(profile(z, nd, k, 60)) / columns[m];
        worst = std::max(worst, std::fabs(ratio / synth::model_factor - 1));
        worst_harp = std::max(worst_harp, std::fabs(harp_column[k] / columns[m] / synth::model_factor - 1));
        ++compared;
      }
      EXPECT_GT(compared, 200u) << row << " " << name;
    }
    EXPECT_LT(worst, 0.005) << row << ": the model";
    EXPECT_LT(worst_harp, 0.005) << row << ": the model's columns as HARP integrates them";
    std::printf("%s: the model's columns 1.04 times the station's within %.3f %% (HARP's own: %.3f %%)\n", row.c_str(),
                100 * worst, 100 * worst_harp);

    // A given seed writes the same bytes every time, made in memory or by o3avk-synth; another seed writes others.
    synth::Options options{.seed = 1, .latitude = site.lat, .longitude = site.lon};
    auto bytes_of = [](const synth::Options& o, const std::string& name) {
      for (const auto& file : synth::comparison_files(o))
        if (file.name == name) {
          std::string out;
          file.write([&](std::string_view piece) { out += piece; });
          return out;
        }
      return std::string();
    };
    for (const char* name : {"satellite/S5P_O3_20200301.nc", "model/MODEL_O3_202003.nc", "comparison/truth.nc"})
      EXPECT_TRUE(bytes_of(options, name) == read_file(station / name)) << row << " " << name;
    options.seed = 2;
    EXPECT_FALSE(bytes_of(options, "satellite/S5P_O3_20200301.nc") ==
                 read_file(station / "satellite/S5P_O3_20200301.nc"))
        << row;
  }
}

#endif

}  // namespace
}  // namespace o3avk
