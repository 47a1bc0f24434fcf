// The albedo maps: the site's albedo between the cell centres, read where the site is under the
// mended rules, the maps' layouts and failures, and the month of a reduced day.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "files/errors.hpp"
#include "site/albedo_maps.hpp"
#include "site/position.hpp"
#include "synth.hpp"

namespace o3avk::site {
namespace {

TEST(AlbedoMaps, SiteAlbedo) {
  // Value of a cell: its longitude + latitude / 1000, so that positions can be told apart.
  const std::string text = synth::map_text([](int i, int j) { return (i - 179.5) + (j - 89.5) / 1000.0; }, -1);
  auto at = [&text](double lat, double lon) { return read_site_albedo(text, "albedo_01_494nm.dat", lat, lon); };
  EXPECT_EQ(at(10.5, 20.5), 20.5 + 10.5 / 1000.0);  // a cell centre
  EXPECT_NEAR(at(10.0, 20.0), 20.0 + 10.0 / 1000.0, 1e-12);
  EXPECT_NEAR(at(45.5, 179.5), 179.5 + 45.5 / 1000.0, 1e-12);
  EXPECT_NEAR(at(45.5, -179.5), -179.5 + 45.5 / 1000.0, 1e-12);
  EXPECT_EQ(read_site_albedo(synth::map_text([](int, int) { return 0.137; }), "m", -84.99, 179.5), 0.137);
}

// Under the mended rules the maps are read where the site is: poleward of 85 degrees at its own
// latitude (up to the outermost cell centres), and across the 180-degree meridian between the
// last longitude row and the first. Worked out by hand from the cells' values.
TEST(AlbedoMaps, ReadWhereTheSiteIs) {
  // Longitude row i holds 0.2 + 0.5 i / 359, the same at every latitude but the two outermost
  // cells of each pole: 0.9 at 89.5 N, 0.1 at 89.5 S.
  auto cell = [](int i, int j) { return j == 179 ? 0.9 : j == 0 ? 0.1 : 0.2 + 0.5 * i / 359.0; };
  const std::string text = synth::map_text(cell, -1);
  auto albedo = [&](double lat, double lon, MarkerRules rules) {
    const MapPoint at = map_point(lat, lon, site::locate_site(lat, lon), rules);
    return read_site_albedo(text, "albedo_04_494nm.dat", at.lat, at.lon);
  };
  const double east = 0.7;  // row 359, 179.5 E
  const double west = 0.2;  // row 0, 179.5 W
  const struct {
    double lat, lon;
    double mended, legacy;
  } cases[] = {
      // Half way between 88.5 and 89.5 N; the legacy rules read 84.99 N.
      {89.0, 0.5, (0.2 + 0.5 * 180 / 359.0 + 0.9) / 2, 0.2 + 0.5 * 180 / 359.0},
      {90.0, 0.5, 0.9, 0.2 + 0.5 * 180 / 359.0},
      {-90.0, 0.5, 0.1, 0.2 + 0.5 * 180 / 359.0},
      // 0.02 degrees apart across the meridian: 0.49 and 0.51 of the way from the last row to
      // the first; the legacy rules clamp to the outermost rows, a whole cell's change apart.
      {45.5, 179.99, east + 0.49 * (west - east), east},
      {45.5, -179.99, east + 0.51 * (west - east), west},
      {45.5, 180.0, (east + west) / 2, east},
      {45.5, -180.0, (east + west) / 2, west},
      {45.5, 539.99, east + 0.49 * (west - east), east},  // whole turns first under the mended rules
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(albedo(c.lat, c.lon, MarkerRules::mended), c.mended, 1e-14) << c.lat << " " << c.lon;
    EXPECT_NEAR(albedo(c.lat, c.lon, MarkerRules::legacy), c.legacy, 1e-14) << c.lat << " " << c.lon;
  }
  // Where neither arises, both read the maps alike, to the bit.
  for (const auto& [lat, lon] : {std::pair{45.5, 7.25}, std::pair{-84.99, 179.5}, std::pair{84.5, -179.5}})
    EXPECT_EQ(albedo(lat, lon, MarkerRules::mended), albedo(lat, lon, MarkerRules::legacy)) << lat << " " << lon;
}

TEST(AlbedoMaps, LayoutsAndFailures) {
  const std::string text = synth::map_text([](int i, int j) { return i * 0.001 + j * 0.00001; }, -1);
  // 180 values of a longitude over two lines, and extra numbers after the 180th.
  std::string wrapped;
  std::string extra;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    const std::size_t half = line.find(' ', line.size() / 2);
    wrapped += line.substr(0, half) + "\n" + line.substr(half + 1) + "\n";
    extra += line + " 9 9 9\n";
    pos = end + 1;
  }
  for (const auto& [lat, lon] : {std::pair{10.25, 20.75}, std::pair{-84.99, -179.5}, std::pair{60.0, 179.5}}) {
    const double plain = read_site_albedo(text, "m", lat, lon);
    EXPECT_EQ(read_site_albedo(wrapped, "m", lat, lon), plain);
    EXPECT_EQ(read_site_albedo(extra, "m", lat, lon), plain);
    EXPECT_EQ(read_site_albedo("\xEF\xBB\xBF" + text, "m", lat, lon), plain);  // a UTF-8 byte order mark
  }
  EXPECT_THROW(read_site_albedo(text.substr(0, text.size() - 10), "m", 0, 0), IoError);
  EXPECT_THROW(read_site_albedo("0.1 snow\n" + text, "m", 0, 0), IoError);
  // A longitude's row short by a value reads on into the next row: the short one is named.
  const std::size_t third = text.find('\n', text.find('\n') + 1);
  const std::string short_row = text.substr(0, text.rfind(' ', third)) + text.substr(third);
  const struct {
    std::string text;
    const char* message;
  } failures[] = {
      {short_row, "albedo_03_494nm.dat, line 2: a row of 180 numbers ends after 179, where the next row begins"},
      {"\xFE\xFF" + text, "albedo_03_494nm.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
  };
  for (const auto& f : failures) {
    try {
      read_site_albedo(f.text, "albedo_03_494nm.dat", 0, 0);
      ADD_FAILURE() << f.message << ": no failure";
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), f.message);
    }
  }
}

// Most rows of a map are passed over, their numbers not converted, where their line is the last
// line read whole but for its digits; any other row is read whole, and fails as it would.
TEST(AlbedoMaps, RowsLikeTheLastOneReadArePassedOver) {
  const std::string text = synth::map_text([](int, int) { return 0.5; });  // "0.500" everywhere
  auto with_line = [&](int line, const std::string& replaced) {
    std::size_t from = 0;
    for (int l = 1; l < line; ++l) from = text.find('\n', from) + 1;
    const std::size_t to = text.find('\n', from);
    return text.substr(0, from) + replaced + text.substr(to);
  };
  auto values = [](const char* first, const char* rest, int count) {
    std::string line = first;
    for (int k = 1; k < count; ++k) line += std::string(" ") + rest;
    return line;
  };
  // 45.5 N 7.25 E reads the rows of lines 187 and 188.
  for (const std::string& map :
       {text, with_line(100, values("5.0e-1", "0.500", 180)), with_line(200, values("0.5", "0.500", 180)),
        with_line(300, values("+0.500", "0.500", 180)),
        with_line(301, values("0.500", "0.500", 90) + "\n" + values("0.500", "0.500", 90)),
        with_line(302, values("0.500", "0.500", 181))})
    EXPECT_EQ(read_site_albedo(map, "m", 45.5, 7.25), 0.5);
  const struct {
    std::string text;
    const char* message;
  } failures[] = {
      {with_line(250, values("0.5x0", "0.500", 180)),
       "albedo_03_494nm.dat, line 250: malformed number: expected a real, found '0.5x0'"},
      {with_line(350, values("0.500", "0.500", 179) + " 0..0"),
       "albedo_03_494nm.dat, line 350: malformed number: expected a real, found '0..0'"},
      {with_line(359, values("0.500", "0.500", 179)),
       "albedo_03_494nm.dat, line 359: a row of 180 numbers ends after 179, where the next row begins"},
  };
  for (const auto& f : failures) {
    try {
      read_site_albedo(f.text, "albedo_03_494nm.dat", 45.5, 7.25);
      ADD_FAILURE() << f.message << ": no failure";
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), f.message);
    }
  }
}

TEST(AlbedoMaps, MonthOfTheReducedDay) {
  const struct {
    double day;
    int month;
  } cases[] = {{15, 0},    {31.99, 0}, {32, 1},
               {59.99, 1}, {60, 2},    {334.5, 10},
               {335, 11},  {349, 11},  {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(albedo_month(c.day), c.month) << c.day;
}

}  // namespace
}  // namespace o3avk::site
