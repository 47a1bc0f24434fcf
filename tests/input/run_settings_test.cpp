// The run settings file, its range checks and their order, and the refused value named with its
// line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "files/errors.hpp"
#include "input/run_settings.hpp"
#include "support.hpp"

namespace o3avk::input {
namespace {

using o3avk::testing::settings_text;

std::string failure_of(const std::string& text) {
  try {
    parse_run_settings(text, "input_file_o3_avk.dat");
  } catch (const IoError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(RunSettings, ReadsTheValueLines) {
  const RunSettings s = parse_run_settings(
      settings_text("494.0    nm, the comment is ignored", "45.5", "-120.25", "1", "0.3", "meas.dat", "1", "0"),
      "input_file_o3_avk.dat");
  EXPECT_EQ(s.wavelength, 494.0);
  EXPECT_EQ(s.site_lat_given, 45.5);
  EXPECT_EQ(s.site_lon_given, -120.25);
  EXPECT_EQ(s.albedo_mode, 1);
  EXPECT_EQ(s.ground_albedo, 0.3);
  EXPECT_EQ(s.measurement_file, "meas.dat");
  EXPECT_EQ(s.progress_option, 1);
  EXPECT_EQ(s.unit_option, 0);
}

TEST(RunSettings, MeasurementFileNameIsTheWholeLine) {
  const std::string long_name = "records/station with a long name/ozone_2013_2024_all_days.txt";
  EXPECT_EQ(parse_run_settings(settings_text("494", "45", "7", "1", "0", "  \t" + long_name + " \r", "0", "0"), "s")
                .measurement_file,
            long_name);
  EXPECT_EQ(failure_of(settings_text("494", "45", "7", "1", "0", "   ", "0", "0")),
            "input_file_o3_avk.dat, line 14: expected the name of the measurement file, found a blank line");
  // The system would open "m.dat": the line names another file.
  EXPECT_EQ(failure_of(settings_text("494", "45", "7", "1", "0", std::string("m.dat\0\x1b[2J", 10), "0", "0")),
            "input_file_o3_avk.dat, line 14: expected the name of the measurement file, found 'm.dat\\x00\\x1b[2J', "
            "which holds a NUL byte");
}

TEST(RunSettings, LayoutFailures) {
  const std::string good = settings_text("494", "45", "7", "1", "0", "meas.dat", "0", "0");
  // Fewer than 18 lines: the last value is missing.
  EXPECT_EQ(failure_of(good.substr(0, good.rfind("unit"))),
            "input_file_o3_avk.dat: end of file after line 16 during a read: expected one more line");
  EXPECT_EQ(failure_of(good.substr(0, good.rfind('\n', good.size() - 2) + 1)),
            "input_file_o3_avk.dat: end of file after line 17 during a read: expected 1 value, found 0");
  // More lines than 18 are never read.
  EXPECT_EQ(failure_of(good + "anything\n1 2 3\n"), "no failure");
  // A blank value line shifts the layout: albedo_mode is then sought on the label line.
  std::string shifted = good;
  shifted.replace(shifted.find("\n1\nground"), 3, "\n\n");
  EXPECT_EQ(failure_of(shifted),
            "input_file_o3_avk.dat, line 11: malformed number: expected an integer, found 'ground'");
  EXPECT_EQ(failure_of(settings_text("494", "45", "7", "one", "0", "m", "0", "0")),
            "input_file_o3_avk.dat, line 10: malformed number: expected an integer, found 'one'");
  EXPECT_EQ(failure_of(settings_text("494nm", "45", "7", "1", "0", "m", "0", "0")),
            "input_file_o3_avk.dat, line 4: malformed number: expected a real, found '494nm'");
  // A value line whose token is no number fails the read (exit status 1), where NaN is read and
  // refused by the check (status 2).
  EXPECT_EQ(failure_of(settings_text("494", "abc", "7", "1", "0", "m", "0", "0")),
            "input_file_o3_avk.dat, line 6: malformed number: expected a real, found 'abc'");
  EXPECT_EQ(failure_of(settings_text("494", "nan", "7", "1", "0", "m", "0", "0")), "no failure");
  // The file's encoding: a UTF-8 byte order mark is passed over, UTF-16 and UTF-32 are refused.
  EXPECT_EQ(parse_run_settings("\xEF\xBB\xBF" + good, "s").measurement_file, "meas.dat");
  std::string utf16;
  for (const char c : good) utf16 += std::string{c, '\0'};
  EXPECT_EQ(failure_of(utf16), "input_file_o3_avk.dat: is UTF-16 text: save it as UTF-8 or ASCII");
  EXPECT_EQ(failure_of("\xFF\xFE" + utf16), "input_file_o3_avk.dat: is UTF-16 text: save it as UTF-8 or ASCII");
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const std::string wavelength_msg = " !! PLEASE CHOOSE WAVELENGTH IN THE 440-580 NM RANGE !!";
const std::string latitude_msg = " !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!";
const std::string longitude_msg = " !! PLEASE CHOOSE A LONGITUDE IN DEGREES EAST !!";
const std::string mode_msg = " !! PLEASE CHOOSE ALBEDO MODE 1 (MAPS) OR 2 (FIXED VALUE) !!";
const std::string albedo_msg = " !! PLEASE CHOOSE GROUND ALBEDO IN THE 0 - 1 RANGE !!";
const std::string unit_msg = " !! PLEASE CHOOSE UNIT OPTION 0 (VMR) OR 1 (MOLEC/CM3) !!";

TEST(CheckRunSettings, RangesAndTheirOrder) {
  const struct {
    double wavelength, lat, lon;
    int mode;
    double albedo;
    int unit;
    std::string message;  // empty: accepted
  } cases[] = {
      {440, 45, 7, 1, 0, 0, ""},
      {580, -90, 7, 2, 1, 1, ""},
      {494, 90, 500, 2, 0, 0, ""},
      {494, 45, 7, 1, 7, 0, ""},  // the fixed albedo is not checked in mode 1
      {494, 45, 7, 1, nan, 0, ""},
      {439.99, 45, 7, 1, 0, 0, wavelength_msg},
      {580.01, 45, 7, 1, 0, 0, wavelength_msg},
      {nan, 45, 7, 1, 0, 0, wavelength_msg},
      {494, 90.5, 7, 1, 0, 0, latitude_msg},
      {494, nan, 7, 1, 0, 0, latitude_msg},
      {494, 45, nan, 1, 0, 0, longitude_msg},
      {494, 45, inf, 1, 0, 0, longitude_msg},
      {494, 45, -inf, 1, 0, 0, longitude_msg},
      {494, -inf, 7, 1, 0, 0, latitude_msg},
      {494, 45, 7, 0, 0, 0, mode_msg},
      {494, 45, 7, 3, 0, 0, mode_msg},
      {494, 45, 7, 2, -0.01, 0, albedo_msg},
      {494, 45, 7, 2, 1.01, 0, albedo_msg},
      {494, 45, 7, 2, nan, 0, albedo_msg},
      {494, 45, 7, 1, 0, 2, unit_msg},
      {494, 45, 7, 1, 0, -1, unit_msg},
      // the first failing check decides
      {600, 100, nan, 3, 5, 7, wavelength_msg},
      {494, 100, nan, 3, 5, 7, latitude_msg},
      {494, 45, 7, 3, 5, 7, mode_msg},
      {494, 45, 7, 2, 5, 7, albedo_msg},
  };
  for (const auto& c : cases) {
    RunSettings s;
    s.wavelength = c.wavelength;
    s.site_lat_given = c.lat;
    s.site_lon_given = c.lon;
    s.albedo_mode = c.mode;
    s.ground_albedo = c.albedo;
    s.unit_option = c.unit;
    const auto refusal = check_run_settings(s);
    EXPECT_EQ(refusal ? refusal->message : "", c.message)
        << c.wavelength << " " << c.lat << " " << c.lon << " " << c.mode << " " << c.albedo << " " << c.unit;
  }
}

TEST(CheckRunSettings, TheRefusedValueNamedWithItsLine) {
  const struct {
    std::string wavelength, lat, lon, mode, albedo, unit;
    const char* detail;
  } cases[] = {
      {"600", "45", "7", "1", "0", "0", "f, line 4: wavelength 600 is outside 440 ... 580 nm"},
      {"494", "95", "7", "1", "0", "0", "f, line 6: latitude 95 is outside -90 ... 90"},
      {"494", "-90.5", "7", "1", "0", "0", "f, line 6: latitude -90.5 is outside -90 ... 90"},
      {"494", "45", "NaN", "1", "0", "0", "f, line 8: longitude is not a number"},
      {"494", "45", "-Infinity", "1", "0", "0", "f, line 8: longitude -inf is not a finite number"},
      {"494", "inf", "7", "1", "0", "0", "f, line 6: latitude inf is outside -90 ... 90"},
      // A decimal comma refuses its setting, in the setting's place among the checks; the fixed
      // albedo in either mode.
      {"494,5", "45", "7", "1", "0", "0",
       "f, line 4: wavelength '494,5' is written with a decimal comma: the decimal separator is a point"},
      {"494", "67,8", "7", "1", "0", "0",
       "f, line 6: latitude '67,8' is written with a decimal comma: the decimal separator is a point"},
      {"494", "45", "-7,25 ! Aosta", "1", "0", "0",
       "f, line 8: longitude '-7,25' is written with a decimal comma: the decimal separator is a point"},
      {"494", "45", "7", "1", "0,3", "0",
       "f, line 12: ground albedo '0,3' is written with a decimal comma: the decimal separator is a point"},
      {"494", "45", "7", "2", "0,3", "0",
       "f, line 12: ground albedo '0,3' is written with a decimal comma: the decimal separator is a point"},
      {"600", "67,8", "7", "1", "0", "0", "f, line 4: wavelength 600 is outside 440 ... 580 nm"},
      {"494", "45", "7", "3", "0,3", "0", "f, line 10: albedo mode 3 is neither 1 (maps) nor 2 (fixed value)"},
      {"494", "45", "7", "3", "0", "0", "f, line 10: albedo mode 3 is neither 1 (maps) nor 2 (fixed value)"},
      {"494", "45", "7", "2", "1.25", "0", "f, line 12: ground albedo 1.25 is outside 0 ... 1"},
      {"494", "45", "7", "2", "nan", "0", "f, line 12: ground albedo is not a number"},
      {"494", "45", "7", "1", "0", "2", "f, line 18: unit option 2 is neither 0 (vmr) nor 1 (molec/cm3)"},
  };
  for (const auto& c : cases) {
    const RunSettings s =
        parse_run_settings(settings_text(c.wavelength, c.lat, c.lon, c.mode, c.albedo, "m", "0", c.unit), "f");
    const auto refusal = check_run_settings(s, "f");
    ASSERT_TRUE(refusal.has_value()) << c.detail;
    EXPECT_EQ(refusal->detail, c.detail);
  }
  // A value preceded by blank lines is named at its own line.
  std::string text = settings_text("494", "95", "7", "1", "0", "m", "0", "0");
  text.replace(text.find("\n95\n"), 4, "\n\n\n95\n");
  EXPECT_EQ(check_run_settings(parse_run_settings(text, "f"), "f")->detail,
            "f, line 8: latitude 95 is outside -90 ... 90");
}

TEST(RunSettings, NumbersAfterAValueAreIgnoredWithAWarning) {
  // Not a decimal comma: a comma with a blank after it separates; an integer has no decimals.
  const RunSettings s =
      parse_run_settings(settings_text("494 nm", "78, 9", "11.9  12", "1,5 ! maps", "0.3 \x1b[2J", "m", "0", "0"), "f");
  EXPECT_EQ(s.site_lat_given, 78.0);
  EXPECT_EQ(s.site_lon_given, 11.9);
  EXPECT_EQ(s.albedo_mode, 1);
  EXPECT_EQ(s.warnings, (std::vector<std::string>{
                            "f, line 6: read 78 and ignored ', 9' (a value line holds one value)",
                            "f, line 8: read 11.9 and ignored '12' (a value line holds one value)",
                            "f, line 10: read 1 and ignored ',5 ! maps' (a value line holds one value)",
                        }));
  EXPECT_FALSE(check_run_settings(s, "f").has_value());
}

}  // namespace
}  // namespace o3avk::input
