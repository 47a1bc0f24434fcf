// The measurement list: free-format triples, the end of the file as the normal end, read in
// windows and pieces that must give what one read through the whole text gives.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "files/errors.hpp"
#include "files/sha256.hpp"
#include "input/measurement_list.hpp"
#include "textio/line_limit.hpp"
#include "support.hpp"

namespace o3avk::input {
namespace {

// Held windows and parallel pieces, from one of each to windows far shorter than a line.
struct Split {
  std::size_t window;
  unsigned pieces;
};
constexpr Split splits[] = {{8u << 20, 1}, {8u << 20, 7}, {64, 3}, {13, 2}, {5, 4}, {1, 1}};

std::string describe(const Split& s) {
  return "window " + std::to_string(s.window) + ", pieces " + std::to_string(s.pieces);
}

// Equal bit for bit: a NaN read is the same NaN however the text is split.
bool same(const std::vector<Measurement>& a, const std::vector<Measurement>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

MeasurementList scan(const std::string& text, const Split& split) {
  ListScanOptions options;
  options.window = split.window;
  options.pieces = split.pieces;
  // Threads for the large windows; the small ones take the same path on the calling thread.
  options.threads = split.window > 4096 ? 4 : 1;
  options.time_range = true;
  return MeasurementList::scan_text(text, "m.dat", options);
}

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
      {"over blank lines",
       "2013 45 300\n2013\n\n\n\n46\n\n301\n2014 1 2",
       {{2013, 45, 300}, {2013, 46, 301}, {2014, 1, 2}}},
      {"extra text ignored", "2013 45 300 4th 5th\n2013 46 301 ! comment\n", {{2013, 45, 300}, {2013, 46, 301}}},
      {"over two lines, a comment after", "2013 45\n300.5 ! good\n", {{2013, 45, 300.5}}},
      {"commas, a decimal point",
       "2013,178.01,185.2\n2013, 178.01, 185.2\n",
       {{2013, 178.01, 185.2}, {2013, 178.01, 185.2}}},
      {"commas in a comment after a measurement", "2013 45 300 ! 0,5 7,25\n", {{2013, 45, 300}}},
      {"CR line ends", "2013 45 300\r2013 46 301\r\r2014 1 2", {{2013, 45, 300}, {2013, 46, 301}, {2014, 1, 2}}},
      {"CR LF line ends", "2013 45 300\r\n2013 46 301\r\n", {{2013, 45, 300}, {2013, 46, 301}}},
      {"commas", "2013,45,300\n2013 , 46 , 301", {{2013, 45, 300}, {2013, 46, 301}}},
      {"null keeps zero", "2013,,300\n", {{2013, 0, 300}}},
      {"repeat count", "2*2013 300\n3*\n", {{2013, 2013, 300}, {0, 0, 0}}},
      {"slash ends one measurement", "2013 45 /\n2014 2 3\n", {{2013, 45, 0}, {2014, 2, 3}}},
      {"no line end at the end", "2013 45 300", {{2013, 45, 300}}},
      {"a UTF-8 byte order mark at the start",
       "\xEF\xBB\xBF\x32\x30\x31\x33 45 300\n2013 46 301\n",
       {{2013, 45, 300}, {2013, 46, 301}}},
      {"a mark before blank lines", "\xEF\xBB\xBF\n\n2013 45 300\n", {{2013, 45, 300}}},
      {"a repeat count beyond the measurement", "2020 100 2*300\n1000000*1.0\n", {{2020, 100, 300}, {1, 1, 1}}},
  };
  for (const auto& c : cases)
    for (const Split& split : splits)
      EXPECT_EQ(scan(c.text, split).read_all(), c.expected) << c.name << ", " << describe(split);
}

// ASCII text in `width` bytes a character, the NULs before the character (big-endian) or after it.
std::string wide(std::string_view ascii, std::size_t width, bool big_endian) {
  std::string out;
  for (const char c : ascii) {
    if (big_endian) out.append(width - 1, '\0');
    out += c;
    if (!big_endian) out.append(width - 1, '\0');
  }
  return out;
}

TEST(MeasurementList, MalformedTokenNamesItsLine) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "2013 45 300\n";
  const std::size_t long_line = textio::max_line_length + 1;
  const std::string beyond_limit = "a line longer than 1 MiB, which no measurement list holds; is it a text file?";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"year day column\n2013 45 300\n", "m.dat, line 1: malformed number: expected a real, found 'year'"},
      {text + "2013\n\n45 x3\n" + text, "m.dat, line 303: malformed number: expected a real, found 'x3'"},
      {text + "2013 45 300\r\r2013 4O 1\n", "m.dat, line 303: malformed number: expected a real, found '4O'"},
      {"2013 45 300\n2013 4\x1b[2J 1\n", "m.dat, line 2: malformed number: expected a real, found '4\\x1b[2J'"},
      // A line that leaves numbers which no measurement reads: a column forgotten, a line without
      // its year; the measurements after it would all be shifted.
      {"2013 45 300\n\n\n\n\n2015 80.5\n2016 81.5 300\n",
       "m.dat, line 7: the measurement (year, day, column) begun on line 6 ends here before '81.5 300', which no "
       "measurement would read"},
      {"75.25 310.2\n75.5 311\n75.75 312\n",
       "m.dat, line 2: the measurement (year, day, column) begun on line 1 ends here before '311', which no "
       "measurement would read"},
      {text + "2013\r\n\r\n45\r\n300 ! 3\r\n",
       "m.dat, line 304: the measurement (year, day, column) begun on line 301 ends here before '! 3', which no "
       "measurement would read"},
      {"2013 45 300 2013 46 301\r2013 47\r302 3",
       "m.dat, line 3: the measurement (year, day, column) begun on line 2 ends here before '3', which no "
       "measurement would read"},
      // Decimal commas: read as two numbers each, they would give other measurements.
      {"2013 45 300\n2013 178,01 185,2\n",
       "m.dat, line 2: found '178,01', a number with a decimal comma: the decimal separator is a point, and a comma "
       "separates values"},
      {"178,01 185,2\n",
       "m.dat, line 1: found '178,01', a number with a decimal comma: the decimal separator is a "
       "point, and a comma separates values"},
      {"2013 45 300,5\n",
       "m.dat, line 1: found '300,5', a number with a decimal comma: the decimal separator is a "
       "point, and a comma separates values"},
      {text + "2013\n-0,5\n",
       "m.dat, line 302: found '-0,5', a number with a decimal comma: the decimal separator "
       "is a point, and a comma separates values"},
      {"2013 45 300\n45,5\n",
       "m.dat, line 2: found '45,5', a number with a decimal comma: the decimal separator is "
       "a point, and a comma separates values"},
      // A line longer than any list's, wherever the windows end: reported after the faults of the
      // lines before it, and before those of its own and the lines after it.
      {text + std::string(long_line, ' ') + "\n" + text, "m.dat, line 301: " + beyond_limit},
      {text + std::string(long_line, '0'), "m.dat, line 301: " + beyond_limit},  // it would read as one number
      {"2013 45\n300" + std::string(long_line, ' ') + "\n", "m.dat, line 2: " + beyond_limit},
      {"2013 4O 300\n" + std::string(long_line, ' ') + "\n",
       "m.dat, line 1: malformed number: expected a real, found '4O'"},
      {std::string(long_line, ' ') + "x\r2013 4O 300\n", "m.dat, line 1: " + beyond_limit},
      // A repeat count that leaves values on the last line of a measurement begun on an earlier one.
      {"2020\n100 2*300\n",
       "m.dat, line 2: the measurement (year, day, column) begun on line 1 ends here, leaving 1 of the 2 values of "
       "'2*300' that no measurement would read"},
      {"2020 100\n3*300 7\n",
       "m.dat, line 2: the measurement (year, day, column) begun on line 1 ends here, leaving 2 of the 3 values of "
       "'3*300', and '7', that no measurement would read"},
      // Text of two or four bytes a character, with or without its mark; a UTF-8 mark is one only
      // at the file's start (a second list appended after the first keeps its own).
      {wide("2013 45 300\n", 2, false), "m.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
      {"\xFE\xFF" + wide("2013 45 300\n", 2, true), "m.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
      {wide("2013 45 300\n", 4, true), "m.dat: is UTF-32 text: save it as UTF-8 or ASCII"},
      // Told by the file's first four bytes, even where its first line ends within them (a window
      // of a few bytes, found by fuzzing: an empty line, then a NUL).
      {std::string("\n\0"
                   "2061 187.01 185.2\n",
                   20),
       "m.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
      // A mark hides nothing after it: a decimal comma as the line's first token (found by fuzzing).
      {"\xEF\xBB\xBF"
       "2,6\n2013 45 300\n",
       "m.dat, line 1: found '2,6', a number with a decimal comma: the decimal separator is a point, and a comma "
       "separates values"},
      {text + "\xEF\xBB\xBF\x32\x30\x31\x33 45 300\n",
       "m.dat, line 301: malformed number: expected a real, found '\xEF\xBB\xBF\x32\x30\x31\x33'"},
  };
  for (const auto& c : cases)
    for (const Split& split : splits) {
      try {
        scan(c.text, split);
        ADD_FAILURE() << "no failure: " << describe(split);
      } catch (const IoError& e) {
        EXPECT_EQ(e.what(), c.message) << describe(split);
      }
    }
}

TEST(MeasurementList, WarningsNameTheFirstLineAndWhatWasIgnored) {
  const struct {
    const char* text;
    std::uint64_t lines, first;
    const char* warning;
    const char* incomplete;
  } cases[] = {
      {"2013 45 300\n2013 46 301\n", 0, 0, "", ""},
      {"2013 45 300 ! comment\n2013 45 /  9 9\n", 0, 0, "", ""},
      {"2013 45 300\n2013 46 301 0.5\n2013 47 302 7\n", 2, 2,
       "m.dat: 2 lines hold more than 3 numbers; only the first 3 of each line are read (first: line 2, where '0.5' "
       "is ignored)",
       ""},
      {"2013 45 300 2013 46 301\r2013 47 302 3", 2, 1,
       "m.dat: 2 lines hold more than 3 numbers; only the first 3 of each line are read (first: line 1, where '2013 "
       "46 301' is ignored)",
       ""},
      {"\n\n2013 45 300 flag 4", 1, 3,
       "m.dat: 1 line holds more than 3 numbers; only the first 3 of each line are read (first: line 3, where 'flag "
       "4' is ignored)",
       ""},
      {"2013 45 300 \x1b]0;title\a 7 but more than forty characters here\n", 1, 1,
       "m.dat: 1 line holds more than 3 numbers; only the first 3 of each line are read (first: line 1, where "
       "'\\x1b]0;title\\x07 7 but more than forty charact...' is ignored)",
       ""},
      {"2013 45 300\n2013 46\n", 0, 0, "",
       "m.dat, line 2: the file ends after 2 of a measurement's 3 numbers (year, day, column); the incomplete "
       "measurement is dropped"},
      {"2013 45 300\r\n2013\r\n\r\n46\r\n\r\n", 0, 0, "",
       "m.dat, lines 2 to 4: the file ends after 2 of a measurement's 3 numbers (year, day, column); the incomplete "
       "measurement is dropped"},
      {"2013 45 300 9\n2013", 1, 1,
       "m.dat: 1 line holds more than 3 numbers; only the first 3 of each line are read (first: line 1, where '9' is "
       "ignored)",
       "m.dat, line 2: the file ends after 1 of a measurement's 3 numbers (year, day, column); the incomplete "
       "measurement is dropped"},
      {"2013 45 300\n\n  \n", 0, 0, "", ""},
      // A repeat count that gives more values than the measurement takes leaves them as a fourth
      // column does; nulls beyond it leave none.
      {"2020 100 2*300\n2020 101 300 400\n", 2, 1,
       "m.dat: 2 lines hold more than 3 numbers; only the first 3 of each line are read (first: line 1, where 1 of "
       "the 2 values of '2*300' is ignored)",
       ""},
      {"1000000*1.0\n", 1, 1,
       "m.dat: 1 line holds more than 3 numbers; only the first 3 of each line are read (first: line 1, where 999997 "
       "of the 1000000 values of '1000000*1.0' are ignored)",
       ""},
      {"2013 45 300\n2020 100 2*300 7\n", 1, 2,
       "m.dat: 1 line holds more than 3 numbers; only the first 3 of each line are read (first: line 2, where 1 of "
       "the 2 values of '2*300', and '7', are ignored)",
       ""},
      {"2020 100 3*\n2020 4*\n2*2020 300\n", 0, 0, "", ""},
  };
  for (const auto& c : cases)
    for (const Split& split : splits) {
      const MeasurementList list = scan(c.text, split);
      EXPECT_EQ(list.lines_with_more(), c.lines) << c.text << describe(split);
      EXPECT_EQ(list.first_line_with_more(), c.first) << c.text << describe(split);
      EXPECT_EQ(more_numbers_warning(list), c.warning) << c.text << describe(split);
      EXPECT_EQ(incomplete_measurement_warning(list), c.incomplete) << c.text << describe(split);
    }
}

// Random lists of every layout the reader takes: however the text is split, the measurements,
// their chunks, the warning and the time range are those of one read through the whole text.
TEST(MeasurementList, SplitsAgreeWithOneWholeRead) {
  const char* parts[] = {"2013 ",  "45.5 ",      "300",   "\n",        "\r\n", "\r",
                         " ",      ",",          ", ",    "/",         "2*7 ", "3*",
                         "\n\n\n", "  2020.5\t", "-1e3 ", "0.1234-1 ", "NaN ", "9 9 9 9 9 9 9\n"};
  // Whole lines of the layouts a list may have, between which the parts fall more or less densely:
  // a list that holds only these is read, one with parts between them is often refused.
  const char* lines[] = {"2013 45 300\n",
                         "2013 45 300 9 9\r\n",
                         "2013,45.5,300\r",
                         "2013\n45\n300\n",
                         "\n",
                         "2013 45 /\n",
                         "2*7 300 ! 1,5\n",
                         "3*\n",
                         "NaN 1 -1e3\r",
                         "0.1234-1\t2020.5 45\n"};
  std::mt19937 random(11);
  int failures = 0;
  int lists_in_order = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 400);
    const unsigned density = 1u << (round % 8);  // one part in `density` items
    // Now and then a token that is no number (in a read, or ignored after one), or a number with a
    // decimal comma.
    for (int i = 0; i < length; ++i) {
      if (random() % density != 0)
        text += lines[random() % std::size(lines)];
      else
        text += random() % 300 == 0 ? "x! " : random() % 300 == 0 ? "1,5 " : parts[random() % std::size(parts)];
    }
    // One round in ten a list in time order, now and then one measurement out of it.
    if (round % 10 == 0) {
      text.clear();
      for (int i = 0; i < length; ++i)
        text += "2013 " + std::to_string(1 + i % 365) + "." + std::to_string(i / 365) + " 300\n";
      if (round % 20 == 0) text.insert(0, "2013 300 300\n");
    }
    std::string whole_error;
    MeasurementList whole;
    try {
      whole = scan(text, splits[0]);
    } catch (const IoError& e) {
      whole_error = e.what();
    }
    const std::vector<Measurement> expected = whole.read_all();
    for (const Split& split : splits) {
      MeasurementList list;
      try {
        list = scan(text, split);
      } catch (const IoError& e) {
        ASSERT_EQ(e.what(), whole_error) << describe(split) << "\n" << text;
        continue;
      }
      ASSERT_EQ(whole_error, "") << describe(split) << "\n" << text;
      ASSERT_TRUE(same(list.read_all(), expected)) << describe(split) << "\n" << text;
      std::uint64_t next = 0;
      for (const ListChunk& c : list.chunks()) {
        ASSERT_EQ(c.first, next);
        next += c.count;
      }
      ASSERT_EQ(next, expected.size());
      ASSERT_EQ(more_numbers_warning(list), more_numbers_warning(whole)) << describe(split);
      ASSERT_EQ(incomplete_measurement_warning(list), incomplete_measurement_warning(whole)) << describe(split);
      // In time order where every time is known and later than the one before.
      bool in_order = true;
      for (std::size_t k = 0; k < expected.size(); ++k) {
        const double t = datetime_of(expected[k].year, expected[k].day);
        in_order = in_order && !std::isnan(t) && (k == 0 || t > datetime_of(expected[k - 1].year, expected[k - 1].day));
      }
      ASSERT_EQ(list.in_time_order(), in_order) << describe(split) << "\n" << text;
      lists_in_order += in_order && !expected.empty() && &split == &splits[0] ? 1 : 0;
      ASSERT_EQ(std::isnan(list.first_datetime()), std::isnan(whole.first_datetime()));
      if (!std::isnan(whole.first_datetime())) {
        ASSERT_EQ(list.first_datetime(), whole.first_datetime());
        ASSERT_EQ(list.last_datetime(), whole.last_datetime());
      }
    }
    failures += whole_error.empty() ? 0 : 1;
  }
  // Both outcomes were met often, and lists in time order now and then.
  EXPECT_GT(failures, 30);
  EXPECT_LT(failures, 270);
  EXPECT_GT(lists_in_order, 5);
}

// A list's first bytes tell UTF-16 and UTF-32 text though its first line holds fewer than
// four, in whatever windows it is scanned.
TEST(MeasurementList, WideTextToldWhateverTheWindows) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    const char* failure;
  } cases[] = {
      {"\n\0\0\0\0\0"
       "2."s,
       "m.dat: is UTF-32 text: save it as UTF-8 or ASCII"},
      {"\n\0\n\0"
       "2\0"s,
       "m.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
      {"\n\0\0\0\n"s, "m.dat: is UTF-32 text: save it as UTF-8 or ASCII"},
  };
  for (const auto& c : cases)
    for (const Split& split : splits) {
      try {
        scan(c.text, split);
        ADD_FAILURE() << describe(split) << ": no failure";
      } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), c.failure) << describe(split);
      }
    }
}

TEST(MeasurementList, LongListInChunks) {
  std::string text;
  for (int i = 0; i < 500001; ++i) text += "2013 " + std::to_string(1 + i % 365) + " 300\n";
  const MeasurementList list = scan(text, {1 << 16, 5});
  EXPECT_EQ(list.size(), 500001u);
  for (const ListChunk& c : list.chunks()) ASSERT_LE(c.count, list_chunk_size);
  std::vector<Measurement> chunk;
  std::string scratch;
  list.read_chunk(list.chunks().size() - 1, chunk, scratch);
  EXPECT_EQ(chunk.back(), (Measurement{2013, 1 + 500000 % 365, 300}));
  EXPECT_EQ(list.first_datetime(), 4749.0);  // 2013-01-01
  EXPECT_EQ(list.last_datetime(), 4749.0 + 364.0);
}

TEST(MeasurementList, FileReadTwiceAndWatchedForChange) {
  testing::TempDir dir;
  // Lines of many lengths and layouts, so that every window ends elsewhere in a line.
  std::string text;
  std::uint64_t lines = 0;
  std::mt19937 random(3);
  for (int i = 0; i < 3000; ++i) {
    const std::string year = std::to_string(1990 + random() % 40);
    const std::string day = std::to_string(random() % 366) + "." + std::to_string(random() % 1000);
    switch (random() % 4) {
      case 0: text += year + " " + day + " 300 7\r\n", lines += 1; break;
      case 1: text += year + "\n\n" + day + ",  250.5 ! a comment\n", lines += 3; break;
      case 2: text += "  " + year + "\t" + day + " 3*\r", lines += 1; break;
      default: text += year + " " + day + "\n 1e2\n", lines += 2; break;
    }
  }
  text += "2013 46";  // incomplete: dropped, with a warning that names its line
  testing::write_file(dir / "m.dat", text);
  for (const Split& split : {Split{1000, 3}, Split{64, 1}, Split{8u << 20, 4}}) {
    ListScanOptions options;
    options.window = split.window;
    options.pieces = split.pieces;
    options.time_range = true;
    files::Sha256 digest;
    options.digest = &digest;
    const MeasurementList file = MeasurementList::scan_file(dir / "m.dat", "m.dat", options);
    options.digest = nullptr;
    const MeasurementList held = MeasurementList::scan_text(text, "m.dat", options);
    EXPECT_EQ(file.size(), 3000u) << describe(split);
    EXPECT_TRUE(same(file.read_all(), held.read_all())) << describe(split);
    ASSERT_EQ(file.chunks().size(), held.chunks().size()) << describe(split);
    for (std::size_t c = 0; c < file.chunks().size(); ++c) {
      EXPECT_EQ(file.chunks()[c].offset, held.chunks()[c].offset) << c;
      EXPECT_EQ(file.chunks()[c].line, held.chunks()[c].line) << c;
    }
    EXPECT_EQ(more_numbers_warning(file), more_numbers_warning(held));
    EXPECT_EQ(incomplete_measurement_warning(file), "m.dat, line " + std::to_string(lines + 1) +
                                                        ": the file ends after 2 of a measurement's 3 numbers (year, "
                                                        "day, column); the incomplete measurement is dropped");
    EXPECT_EQ(file.first_datetime(), held.first_datetime());
    EXPECT_EQ(file.last_datetime(), held.last_datetime());
    EXPECT_EQ(digest.hex(), files::sha256_hex(text));
    EXPECT_NO_THROW(file.check_unchanged());
  }
  // The second pass holds a chunk to the rules of the first: a chunk that now reads otherwise is a
  // file that changed, even where its size stayed.
  {
    const MeasurementList scanned = MeasurementList::scan_file(dir / "m.dat", "m.dat");
    std::string changed = text;
    changed.replace(changed.find(" 300 7\r\n"), 6, " 30,7 ");
    testing::write_file(dir / "m.dat", changed);
    std::vector<Measurement> chunk;
    std::string scratch;
    try {
      scanned.read_chunk(0, chunk, scratch);
      ADD_FAILURE() << "no failure";
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), "m.dat: changed while the run was reading it");
    }
    testing::write_file(dir / "m.dat", text);
  }
  const MeasurementList list = MeasurementList::scan_file(dir / "m.dat", "m.dat");
  testing::write_file(dir / "m.dat", text + " 300\n");
  try {
    list.check_unchanged();
    ADD_FAILURE() << "no failure";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "m.dat: changed while the run was reading it");
  }
}

TEST(MeasurementList, PipeHeldWhole) {
  testing::TempDir dir;
  const std::filesystem::path fifo = dir / "m.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "2013 " + std::to_string(1 + i % 365) + " 300\n";
  std::thread writer([&] { testing::write_file(fifo, text); });
  ListScanOptions options;
  options.window = 4096;
  const MeasurementList list = MeasurementList::scan_file(fifo, "m.dat", options);
  writer.join();
  EXPECT_TRUE(same(list.read_all(), MeasurementList::scan_text(text, "m.dat").read_all()));
  EXPECT_NO_THROW(list.check_unchanged());
}

// A device read as a list ends at its first fault, with what a window holds of it: a line beyond
// the limit, a token that is no number.
TEST(MeasurementList, DeviceEndsAtItsFirstFault) {
  const struct {
    const char* device;
    const char* message;  // its start
  } cases[] = {
      {"/dev/zero", "/dev/zero, line 1: a line longer than 1 MiB, which no measurement list holds; is it a text file?"},
      {"/dev/urandom", "/dev/urandom, line "},
  };
  for (const auto& c : cases) {
    try {
      MeasurementList::scan_file(c.device, c.device);
      ADD_FAILURE() << c.device << ": no failure";
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.message)), c.message);
    }
  }
}

// A run of blank lines between measurements, however long, is passed a window at a time: no
// read is held open across it, and no chunk holds more of it than a window (the second pass
// reads each chunk whole).
TEST(MeasurementList, BlankRunsPassedAWindowAtATime) {
  std::string measurements;
  for (std::uint32_t i = 0; i < list_chunk_size; ++i) measurements += "2013 45 300\n";
  const std::string text = "\n\n" + measurements + std::string(100000, '\n') + measurements;
  const std::vector<Measurement> expected(2 * list_chunk_size, Measurement{2013, 45, 300});
  for (const Split& split : splits) {
    const MeasurementList list = scan(text, split);
    EXPECT_EQ(list.read_all(), expected) << describe(split);
    for (const ListChunk& c : list.chunks())
      EXPECT_LE(c.end - c.offset, measurements.size() + 2 * split.window) << describe(split) << ", line " << c.line;
  }
}

}  // namespace
}  // namespace o3avk::input
