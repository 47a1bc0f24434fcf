// The tool as a process on generated inputs: the bytes of both output files, the progress
// echo, a signal while it waits on the echo, and the permissions of the outputs. The faults
// that must leave the earlier outputs are in fault_injection_test.cpp.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "evaluate/reference.hpp"
#include "input/run_inputs.hpp"
#include "output/record_layout.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk {
namespace {

using testing::read_file;
using testing::run_tool;
using testing::TempDir;
using testing::write_file;

const std::string measurements = "2013 3 300\n2013.9 200.5 185.2\n-5.5 -3 437\n2014 400 600\n2015 46 10000\n";

void make_inputs(const std::filesystem::path& dir, const synth::Options& options) {
  testing::write_site_inputs(dir, options, measurements);
}

// The records that the straightforward evaluation gives for the same inputs, for comparison.
std::pair<std::string, std::string> expected_records(const std::filesystem::path& dir) {
  input::ReadOptions options;
  options.directory = dir;
  const input::RunInputs in = input::read_inputs(options);
  std::string avk;
  std::string prof;
  char line[output::record_line_length];
  for (const auto& m : in.measurements.read_all()) {
    evaluate::Record r;
    evaluate::evaluate_reference(in.site_tables, in.constants, m.day, m.column, r);
    output::format_record(line, m.year, m.day, m.column, r.avk.data());
    avk.append(line, sizeof line);
    output::format_record(line, m.year, m.day, m.column, r.prof.data());
    prof.append(line, sizeof line);
  }
  return {avk, prof};
}

TEST(EndToEnd, OutputBytes) {
  const struct {
    double lat, lon;
    int albedo_mode, unit;
    const char* lat_text;
    const char* lon_text;
    const char* unit_title;
  } cases[] = {
      {45.678, 7.25, 1, 0, " 45.68", "  7.25", "unit: vmr) "},
      {-90.0, -120.25, 2, 1, "-90.00", "******", "unit: molec/cm3) "},
      {84.99, 179.5, 1, 1, " 84.99", "179.50", "unit: molec/cm3) "},
      // 11.9 W given in degrees east from 0 to 360: shown as given, used as -11.9.
      {-33.5, 348.1, 1, 0, "-33.50", "348.10", "unit: vmr) "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    synth::Options o;
    o.latitude = c.lat;
    o.longitude = c.lon;
    o.albedo_mode = c.albedo_mode;
    o.ground_albedo = 0.35;
    o.unit_option = c.unit;
    make_inputs(dir.path(), o);
    const auto run = run_tool(dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string avk = read_file(dir / "o3_avk_output.dat");
    const std::string prof = read_file(dir / "o3_prof_output.dat");
    const std::string position = std::string("% Latitude (\xB0)                    : ") + c.lat_text +
                                 "\r\n% Longitude (\xB0)                   : " + c.lon_text +
                                 "\r\n% Wavelength (nm)                 : 494.00\r\n";
    const std::string avk_head = "% O3 column averaging kernels\r\n" + position +
                                 "% Year Day number   O3 vertical column (DU)   O3 column AVK (altitude range: "
                                 "0.5-59.5km/step 1km)\r\n";
    const std::string prof_head = "% O3 profiles corresponding to averaging kernels\r\n" + position +
                                  "% Year Day number   O3 vertical column (DU)   O3 vertical profile (altitude range: "
                                  "0.5-59.5km/step 1km; " +
                                  c.unit_title + "\r\n";
    ASSERT_EQ(avk.substr(0, avk_head.size()), avk_head);
    ASSERT_EQ(prof.substr(0, prof_head.size()), prof_head);
    const auto [avk_records, prof_records] = expected_records(dir.path());
    EXPECT_EQ(avk.substr(avk_head.size()), avk_records) << c.lat;
    EXPECT_EQ(prof.substr(prof_head.size()), prof_records) << c.lat;

    const std::vector<std::string> lines = testing::record_lines(avk);
    ASSERT_EQ(lines.size(), 10u);
    // year, blank, day, 12 blanks, column, 13 blanks, then a blank before the first value
    const std::string gap(12, ' ');
    const std::string record_starts[] = {
        "  2013"
        " "
        "   3.00" +
            gap + " 300.00" + gap + "  ",
        "  2013"
        " "
        " 200.50" +
            gap + " 185.20" + gap + "  ",
        "    -5"
        " "
        "  -3.00" +
            gap + " 437.00" + gap + "  ",
        "  2014"
        " "
        " 400.00" +
            gap + " 600.00" + gap + "  ",
        "  2015"
        " "
        "  46.00" +
            gap + "*******" + gap + "  "};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(lines[5 + i].size(), output::record_length);
      EXPECT_EQ(lines[5 + i].substr(0, 47), record_starts[i]);
    }
    // Columns outside the table give the marker in every layer of both files.
    EXPECT_EQ(lines[8].substr(46, 11), " -.9000E+05");
    EXPECT_EQ(testing::record_lines(prof)[8].substr(46 + 11 * 59), " -.9000E+05");
  }
}

TEST(EndToEnd, ProgressEchoAndEmptyList) {
  TempDir dir;
  synth::Options o;
  o.progress_option = 1;
  make_inputs(dir.path(), o);
  write_file(dir / o.measurement_file, "2013 45.5 300\n2013.9 3 310\n-5 -3.25 200\n");
  auto run = run_tool(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "        2013   45.500000000000000\n \n"
            "        2013   3.0000000000000000\n \n"
            "          -5   -3.2500000000000000\n \n");
  // Over several chunks of work, records and echo keep the order of the list.
  std::string list;
  std::string echo;
  for (int k = 0; k < 700; ++k) {
    list += std::to_string(1000 + k) + " " + std::to_string(k % 365) + ".5 300\n";
    echo += "        " + std::to_string(1000 + k) + "   " + std::to_string(k % 365) + ".5";
    echo.append(17 - std::to_string(k % 365).size() - 1, '0');
    echo += "\n \n";
  }
  write_file(dir / o.measurement_file, list);
  run = run_tool(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, echo);
  const std::vector<std::string> lines = testing::record_lines(read_file(dir / "o3_prof_output.dat"));
  ASSERT_EQ(lines.size(), 705u);
  for (int k = 0; k < 700; ++k) ASSERT_EQ(lines[5 + k].substr(0, 6), "  " + std::to_string(1000 + k));

  write_file(dir / o.measurement_file, "\n\n");
  run = run_tool(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testing::record_lines(read_file(dir / "o3_avk_output.dat")).size(), 5u);
  EXPECT_EQ(testing::record_lines(read_file(dir / "o3_prof_output.dat")).size(), 5u);
}

// The summary of -v: the records without a value and why, the ranges, the files; nothing without
// -v. The list's columns of 600 and 10000 DU lie outside the table's nodes (125 ... 575).
TEST(EndToEnd, VerboseSummary) {
  TempDir dir;
  make_inputs(dir.path(), synth::Options{});
  EXPECT_EQ(run_tool(dir.path()).err, "");
  const auto run = testing::run_in(dir.path(), O3AVK_BINARY, "-v");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "o3avk: measurements.dat: 5 measurements read\n"
            "o3avk: days -3 to 400 (as read), columns 185.2 to 10000 DU\n"
            "o3avk: 3 records with a value in every layer, 2 without a value in any layer: 2 with a column outside the "
            "table's usable nodes\n"
            "o3avk: wrote o3_avk_output.dat and o3_prof_output.dat\n");
}

// A run ended by a signal while it writes (here it waits on a full pipe for its progress echo)
// removes its temporary files and leaves the earlier outputs.
TEST(EndToEnd, SignalWhileWritingLeavesEarlierOutputs) {
  TempDir dir;
  synth::Options o;
  make_inputs(dir.path(), o);
  ASSERT_EQ(run_tool(dir.path()).status, 0);
  const std::string avk_before = read_file(dir / "o3_avk_output.dat");
  std::string list;
  for (int i = 0; i < 1000; ++i) list += measurements;
  write_file(dir / o.measurement_file, list);
  write_file(dir / "input_file_o3_avk.dat",
             testing::settings_text("494", "45.5", "7.25", "1", "0", o.measurement_file, "1", "0"));

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    if (::chdir(dir.path().c_str()) == 0) ::execl(O3AVK_BINARY, O3AVK_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  auto temporaries = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().extension() == ".tmp") ++count;
    return count;
  };
  for (int wait = 0; wait < 1000 && temporaries() < 2; ++wait) ::usleep(10000);
  EXPECT_EQ(temporaries(), 2);
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe_fds[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(temporaries(), 0);
  EXPECT_EQ(read_file(dir / "o3_avk_output.dat"), avk_before);
}

TEST(EndToEnd, OutputsGetTheUmaskPermissions) {
  TempDir dir;
  make_inputs(dir.path(), synth::Options{});
  ASSERT_EQ(testing::run_in(dir.path(), "umask 027; exec '" + std::string(O3AVK_BINARY) + "'").status, 0);
  const auto perms = std::filesystem::status(dir / "o3_prof_output.dat").permissions();
  EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                       std::filesystem::perms::group_read);
}

}  // namespace
}  // namespace o3avk
