// How a refused or unreadable run ends as a process: its exit status, its messages, and no output
// written or input created.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support.hpp"
#include "synth.hpp"

namespace o3avk {
namespace {

using o3avk::testing::settings_text;

// The refusals the tool prints on standard output, as the settings' checks give them.
const std::string wavelength_msg = " !! PLEASE CHOOSE WAVELENGTH IN THE 440-580 NM RANGE !!";
const std::string albedo_msg = " !! PLEASE CHOOSE GROUND ALBEDO IN THE 0 - 1 RANGE !!";

// Wavelength 600 lies outside 440 to 580 and the measurement file exists, so a missing one cannot
// be what ends the run. The expected output starts with two spaces: one added in the check, one
// already in the constant.
TEST(ToolExit, RefusedSettingsPrintTheMessageAndWriteNothing) {
  o3avk::testing::TempDir dir;
  o3avk::testing::write_file(dir / "input_file_o3_avk.dat",
                             settings_text("600", "100", "7", "1", "0", "m.dat", "0", "0"));
  o3avk::testing::write_file(dir / "m.dat", "2013 45 300\n");
  const auto run = o3avk::testing::run_tool(dir.path());
  // Status 2 stands for a refused setting; the last test expects 1 when a file cannot be opened.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, " " + wavelength_msg + "\n");
  EXPECT_EQ(run.err, "o3avk: input_file_o3_avk.dat, line 4: wavelength 600 is outside 440 ... 580 nm\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "o3_avk_output.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "o3_prof_output.dat"));
}

// A number parser that stops at the comma would read "0,3" as 0, which is inside the 0 to 1 range,
// so a range check alone would let it through.
TEST(ToolExit, ADecimalCommaIsARefusedSetting) {
  o3avk::testing::TempDir dir;
  synth::Options o;
  o3avk::testing::write_site_inputs(dir.path(), o, "2013 45 300\n");
  // Written after write_site_inputs so that these settings are the ones the run reads.
  o3avk::testing::write_file(dir / "input_file_o3_avk.dat",
                             settings_text("494", "45.5", "7.25 ! Aosta", "2", "0,3", o.measurement_file, "0", "0"));
  const auto run = o3avk::testing::run_tool(dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, " " + albedo_msg + "\n");
  EXPECT_EQ(run.err,
            "o3avk: input_file_o3_avk.dat, line 12: ground albedo '0,3' is written with a decimal comma: the decimal "
            "separator is a point\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "o3_avk_output.dat"));
}

// Three runs share one folder, each getting past the previous failure or changing the name that
// fails.
TEST(ToolExit, MissingInputsAreReportedAndNotCreated) {
  o3avk::testing::TempDir dir;
  auto run = o3avk::testing::run_tool(dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "o3avk: input_file_o3_avk.dat: cannot be opened: No such file or directory (a run needs a station folder: "
            "the current one, or -C DIR)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "input_file_o3_avk.dat"));

  // With settings in place the failure moves on to the measurement file, and the station folder
  // hint is no longer expected.
  o3avk::testing::write_file(dir / "input_file_o3_avk.dat",
                             settings_text("494", "45", "7", "1", "0", "none.dat", "0", "0"));
  run = o3avk::testing::run_tool(dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "o3avk: none.dat: cannot be opened: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.dat"));
  // A name is shown with its control characters escaped: a message cannot drive the terminal.
  o3avk::testing::write_file(dir / "input_file_o3_avk.dat",
                             settings_text("494", "45", "7", "1", "0", "none\x1b[2J\x9b.dat", "0", "0"));
  run = o3avk::testing::run_tool(dir.path());
  EXPECT_EQ(run.status, 1);
  // The doubled backslashes expect literal text: byte 0x1b must arrive as the four characters
  // \x1b.
  EXPECT_EQ(run.err, "o3avk: none\\x1b[2J\\x9b.dat: cannot be opened: No such file or directory\n");
}

}  // namespace
}  // namespace o3avk
