// The measurement list: triples in free format, the end of the file as the normal end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/measurement_list.hpp"
#include "textio/errors.hpp"

namespace o3avk::driver {
namespace {

TEST(MeasurementList, Layouts) {
  using L = std::vector<Measurement>;
  const struct {
    const char* name;
    const char* text;
    L expected;
  } cases[] = {
      {"empty file", "", {}},
      {"blank lines only", "\n  \n\r\n", {}},
      {"one a line", "2013 45 300.5\n2013.9 46.25 310\n", {{2013, 45, 300.5}, {2013.9, 46.25, 310}}},
      {"blank lines between and after", "\n2013 45 300\n\n\n2014 1 200\n\n", {{2013, 45, 300}, {2014, 1, 200}}},
      {"incomplete last measurement dropped", "2013 45 300\n2013 46\n", {{2013, 45, 300}}},
      {"a measurement over two lines", "2013 45\n300.5\n", {{2013, 45, 300.5}}},
      {"extra text ignored", "2013 45 300 4th 5th\n2013 46 301 ! comment\n", {{2013, 45, 300}, {2013, 46, 301}}},
      {"CR line ends", "2013 45 300\r2013 46 301\r\r2014 1 2", {{2013, 45, 300}, {2013, 46, 301}, {2014, 1, 2}}},
      {"CR LF line ends", "2013 45 300\r\n2013 46 301\r\n", {{2013, 45, 300}, {2013, 46, 301}}},
      {"commas", "2013,45,300\n2013 , 46 , 301", {{2013, 45, 300}, {2013, 46, 301}}},
      {"null keeps zero", "2013,,300\n", {{2013, 0, 300}}},
      {"slash ends one measurement", "2013 45 /\n2014 2 3\n", {{2013, 45, 0}, {2014, 2, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_measurement_list(c.text, "m.dat").measurements, c.expected) << c.name;
}

TEST(MeasurementList, TitleLineIsMalformed) {
  try {
    parse_measurement_list("year day column\n2013 45 300\n", "m.dat");
    FAIL() << "no failure";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "m.dat, line 1: malformed number: expected a real, found 'year'");
  }
}

TEST(MeasurementList, NoLimitOnTheLength) {
  std::string text;
  for (int i = 0; i < 500001; ++i) text += "2013 45 300\n";
  EXPECT_EQ(parse_measurement_list(text, "m.dat").measurements.size(), 500001u);
}

TEST(MeasurementList, LinesWithMoreNumbersThanAMeasurementUses) {
  const struct {
    const char* text;
    std::uint64_t lines, first;
    const char* warning;
  } cases[] = {
      {"2013 45 300\n2013 46 301\n", 0, 0, ""},
      {"2013 45 300 ! comment\n2013 45 /  9 9\n", 0, 0, ""},
      {"2013 45 300\n2013 46 301 0.5\n2013 47 302 7\n", 2, 2,
       "m.dat: 2 lines hold more than 3 numbers; only the first 3 of each line are read (first: line 2)"},
      {"2013 45 300 2013 46 301\r2013 47\r302 3", 2, 1,
       "m.dat: 2 lines hold more than 3 numbers; only the first 3 of each line are read (first: line 1)"},
      {"\n\n2013 45 300 flag 4", 1, 3,
       "m.dat: 1 line holds more than 3 numbers; only the first 3 of each line are read (first: line 3)"},
  };
  for (const auto& c : cases) {
    const MeasurementList list = parse_measurement_list(c.text, "m.dat");
    EXPECT_EQ(list.lines_with_more, c.lines) << c.text;
    EXPECT_EQ(list.first_line_with_more, c.first) << c.text;
    EXPECT_EQ(more_numbers_warning(list, "m.dat"), c.warning) << c.text;
  }
}

}  // namespace
}  // namespace o3avk::driver
