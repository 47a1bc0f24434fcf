// The synthetic station folders: tables whose kernels give back the column of their own
// profile, as the tool reads them, and o3avk-synth as a process, which writes a whole folder or
// leaves it as it was.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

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
    case 8: case 9: case 10: case 11: return column >= 525;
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
       {.seed = 18446744073709551615u, .measurements = 3, .wavelength = 580, .latitude = 90, .longitude = -193.3,
        .albedo_mode = 2, .ground_albedo = 1, .progress_option = 1, .unit_option = 1}},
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
    EXPECT_EQ(run.out, "o3avk-synth: synthetic inputs in a/b/station (1000 measurements, 18 kernel tables, "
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
      {"forced", "station", "--no-tables --measurements 2 --force", "", 0, "",
       {"notes.txt", "input_file_o3_avk.dat", "measurements.dat"}},
      {"a file, not a folder", "station/notes.txt", "", "", 2, "o3avk-synth: station/notes.txt: not a folder\n", before},
      {"a folder where a file goes", "station", "--force --measurements 2 --no-tables", "mkdir station/measurements.dat",
       2, "o3avk-synth: station/measurements.dat: a folder, where --force would replace a file\n",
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
        ::execl(O3AVK_SYNTH_BINARY, "o3avk-synth", "new/station", "--measurements", "20000000", static_cast<char*>(nullptr));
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

}  // namespace
}  // namespace o3avk
