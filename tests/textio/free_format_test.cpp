// The free-format reader: number forms, separators, nulls, repeat counts, slashes, line
// handling, decimal commas and its two failures.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "files/errors.hpp"
#include "random.hpp"
#include "textio/free_format.hpp"
#include "textio/line_limit.hpp"

namespace o3avk::textio {
namespace {

using namespace std::string_view_literals;

constexpr double inf = std::numeric_limits<double>::infinity();

std::vector<double> read_once(const std::string& text, std::size_t count, bool* complete = nullptr);

// The text with a line of blanks after it: a read that ends within the text reads as before, but
// with room left after each token, the reader's fast scan reads it, not only its general one.
std::string padded(std::string_view text) { return std::string(text) + "\n" + std::string(40, ' '); }

struct RealCase {
  const char* token;
  double expected;
};

TEST(ParseReal, AcceptsTheFortranForms) {
  const RealCase cases[] = {
      {"125", 125.0},
      {"0.0123", 0.0123},
      {"3.36E+18", 3.36e18},
      {"1.0D+12", 1e12},
      {"1.0d-3", 1e-3},
      {"1q5", 1e5},
      {"1.0+12", 1e12},
      {"0.1234-100", 0.1234e-100},
      {"+5", 5.0},
      {"-5", -5.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.9000E+05", -90000.0},
      {"inf", inf},
      {"-Inf", -inf},
      {"+INFINITY", inf},
      {"Infinity", inf},
      {"1e400", inf},
      {"-1d999", -inf},
      {"1e-400", 0.0},
      {"0.1234E-04", 1.234e-5},
      {"2.548000109822057e19", 2.548000109822057e19},
  };
  for (const auto& c : cases) {
    double value = -1;
    ASSERT_TRUE(parse_real(c.token, value)) << c.token;
    EXPECT_EQ(value, c.expected) << c.token;
  }
  double value = 0;
  ASSERT_TRUE(parse_real("-1e-400", value));
  EXPECT_TRUE(value == 0 && std::signbit(value));
  for (const char* token : {"NaN", "nan", "-NAN", "NaN(0x1)"}) {
    ASSERT_TRUE(parse_real(token, value)) << token;
    EXPECT_TRUE(std::isnan(value)) << token;
  }
}

// Plain decimal tokens take a fast path of their own; it must give the converter's correctly
// rounded value for every mantissa length and exponent, inside its range and past it.
TEST(ParseReal, PlainNumbersMatchTheConverter) {
  testing::Random random(99);
  std::vector<std::string> tokens;
  std::vector<double> converted;
  for (int i = 0; i < 200000; ++i) {
    std::string token = (random.below(4) == 0) ? "-" : "";
    const int digits = 1 + static_cast<int>(random.below(21));
    const int point =
        static_cast<int>(random.below(static_cast<std::uint64_t>(digits + 2))) - 1;  // -1: no decimal point
    for (int d = 0; d < digits; ++d) {
      if (d == point) token += '.';
      token += static_cast<char>('0' + random.below(10));
    }
    if (point == digits) token += '.';
    if (random.below(2) == 0) {
      token += 'e';
      token += std::to_string(static_cast<int>(random.below(90)) - 45);
    }
    double fast = 0;
    double exact = 0;
    ASSERT_TRUE(parse_real(token, fast)) << token;
    std::from_chars(token.data(), token.data() + token.size(), exact);
    ASSERT_EQ(std::memcmp(&fast, &exact, sizeof fast), 0) << token;
    tokens.push_back(token);
    converted.push_back(exact);
  }
  // The same tokens in one read, between blanks, tabs, commas and line ends, as tables lay them out.
  const char* separators[] = {" ", "  ", "\t", ", ", "\n", "\r\n", " ,\n"};
  std::string text;
  for (std::size_t k = 0; k < tokens.size(); ++k) text += tokens[k] + separators[k % 7];
  FreeFormatReader reader("f.dat", text);
  std::vector<double> read(tokens.size());
  ASSERT_TRUE(reader.try_read(read));
  for (std::size_t k = 0; k < tokens.size(); ++k)
    ASSERT_EQ(std::memcmp(&read[k], &converted[k], sizeof read[k]), 0) << tokens[k];
  EXPECT_EQ(reader.line(), 1 + 3 * (tokens.size() / 7));
}

// Tokens of every form the reader takes (a sign or none, any mantissa, an exponent after e, d or
// q in either case or after its sign alone, of any length): parse_real and the reader's own pass
// over a line give the value of the decimal converter on the token rewritten into its form.
TEST(ParseReal, EveryFormMatchesTheConverter) {
  testing::Random random(2026);
  const char* letters[] = {"e", "E", "d", "D", "q", "Q", ""};
  std::string line;
  std::vector<double> expected;
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t sign = random.below(3);
    std::string token = sign == 0 ? "" : sign == 1 ? "-" : "+";
    std::string rewritten = sign == 1 ? "-" : "";
    const int digits = 1 + static_cast<int>(random.below(random.below(4) == 0 ? 40 : 20));
    const int point = static_cast<int>(random.below(static_cast<std::uint64_t>(digits + 2))) - 1;
    std::string mantissa;
    for (int d = 0; d < digits; ++d) {
      if (d == point) mantissa += '.';
      mantissa += static_cast<char>('0' + random.below(10));
    }
    if (point == digits) mantissa += '.';
    token += mantissa;
    rewritten += mantissa;
    if (random.below(3) != 0) {
      const char* letter = letters[random.below(7)];
      const std::uint64_t exponent_sign = random.below(3);
      const int exponent = static_cast<int>(random.below(random.below(8) == 0 ? 100000 : 40));
      // Without a letter the exponent's sign opens it.
      const char* written_sign = exponent_sign == 1 ? "-" : exponent_sign == 2 || *letter == '\0' ? "+" : "";
      token += std::string(letter) + written_sign + std::to_string(exponent);
      rewritten += std::string("e") + (exponent_sign == 1 ? "-" : "") + std::to_string(exponent);
    }
    const double reference = std::strtod(rewritten.c_str(), nullptr);
    double value = 0;
    ASSERT_TRUE(parse_real(token, value)) << token;
    ASSERT_EQ(std::memcmp(&value, &reference, sizeof value), 0) << token << " as " << rewritten;
    line += token + (random.below(2) == 0 ? " " : ", ");
    expected.push_back(reference);
  }
  const std::vector<double> read = read_once(line, expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    ASSERT_EQ(std::memcmp(&read[k], &expected[k], sizeof read[k]), 0) << k;
}

TEST(ParseReal, RefusesWhatIsNotAReal) {
  for (const char* token :
       {"", ".", "e5", "1e", "1.5e+", "1.2.3", "abc", "12x", "--1", "1e5e", "+", "nanx", "0x10", "1,5", "in", "1 2"}) {
    double value = 0;
    EXPECT_FALSE(parse_real(token, value)) << token;
  }
}

TEST(ParseInt, SignAndDigitsOnly) {
  std::int32_t v = 0;
  EXPECT_EQ(parse_int("+5", v), IntParse::ok);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(parse_int("-2147483648", v), IntParse::ok);
  EXPECT_EQ(v, -2147483647 - 1);
  for (const char* token : {"5.0", "1e2", "", "+", "-", "+-1", "1a", " 1"})
    EXPECT_EQ(parse_int(token, v), IntParse::malformed) << token;
  EXPECT_EQ(parse_int("3000000000", v), IntParse::out_of_range);
}

// One read of `count` reals from `text`, starting from values of -1.
std::vector<double> read_once(const std::string& text, std::size_t count, bool* complete) {
  FreeFormatReader reader("f.dat", text);
  std::vector<double> out(count, -1.0);
  const bool ok = reader.try_read(out);
  if (complete) *complete = ok;
  return out;
}

struct ReadCase {
  const char* name;
  const char* text;
  std::vector<double> expected;
};

TEST(FreeFormatRead, SeparatorsNullsRepeatsAndSlashes) {
  const ReadCase cases[] = {
      {"blanks and tabs", "1 2\t3", {1, 2, 3}},
      {"commas", "1,2,3", {1, 2, 3}},
      {"commas with blanks", "1 , 2 ,3", {1, 2, 3}},
      {"over lines", "1 2\n3", {1, 2, 3}},
      {"over blank lines", "1\n\n   \n2\r\n\r\n3", {1, 2, 3}},
      {"crlf line ends", "1\r\n2\r\n3\r\n", {1, 2, 3}},
      {"rest of line ignored", "1 2 3 4 comment", {1, 2, 3}},
      {"null between commas", "1,,3", {1, -1, 3}},
      {"leading comma is a null", ",2,3", {-1, 2, 3}},
      {"comma after a line end separates", "1\n,2,3", {1, 2, 3}},
      {"repeat count", "3*0.5", {0.5, 0.5, 0.5}},
      {"repeat count beyond the read", "2 5*7", {2, 7, 7}},
      {"repeated nulls", "2* 9", {-1, -1, 9}},
      {"slash ends the read", "1 / 2 3", {1, -1, -1}},
      {"slash right after a value", "1 2/3", {1, 2, -1}},
      {"a UTF-8 byte order mark before the file's text", "\xEF\xBB\xBF\x31 2 3", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_once(c.text, c.expected.size()), c.expected) << c.name;
    EXPECT_EQ(read_once(padded(c.text), c.expected.size()), c.expected) << c.name << ", padded";
  }
}

TEST(FreeFormatRead, EachReadStartsOnANewLine) {
  FreeFormatReader reader("f.dat", "1 2 3 4\n5 6\n\n7\n");
  double a[2];
  double b[2];
  reader.read(a);
  reader.read(b);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(b[0], 5);
  EXPECT_EQ(b[1], 6);
  double c = 0;
  reader.read(c);  // passes over the empty line
  EXPECT_EQ(c, 7);
  EXPECT_FALSE(reader.try_read(std::span<double>(&c, 1)));
}

TEST(FreeFormatRead, LinesAsTextAndSkipped) {
  FreeFormatReader reader("f.dat", "head 1 2\n  some name.dat \r\nlast");
  reader.skip_line();
  EXPECT_EQ(reader.read_line(), "  some name.dat ");
  EXPECT_EQ(reader.line(), 3);
  reader.skip_line();
  EXPECT_THROW(reader.skip_line(), IoError);
}

TEST(FreeFormatRead, EndOfFileLeavesTheItemsMetSoFar) {
  bool complete = true;
  EXPECT_EQ(read_once("1 2\n", 3, &complete), (std::vector<double>{1, 2, -1}));
  EXPECT_FALSE(complete);
  EXPECT_EQ(read_once("", 1, &complete), (std::vector<double>{-1}));
  EXPECT_FALSE(complete);
}

std::string failure_of(std::string_view text, std::size_t reals, bool integers = false) {
  try {
    FreeFormatReader reader("table.dat", text);
    if (integers) {
      std::vector<std::int32_t> out(reals);
      reader.read(out);
    } else {
      std::vector<double> out(reals);
      reader.read(out);
    }
  } catch (const IoError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(FreeFormatRead, FailuresNameTheFileTheLineAndTheToken) {
  const struct {
    std::string_view text;
    std::size_t count;
    bool integers;
    const char* message;
  } cases[] = {
      {"1 2\n3 abc 5", 4, false, "table.dat, line 2: malformed number: expected a real, found 'abc'"},
      {"1.0", 1, true, "table.dat, line 1: malformed number: expected an integer, found '1.0'"},
      {"\n\n99999999999", 1, true,
       "table.dat, line 3: malformed number: expected an integer within the 32-bit range, found '99999999999'"},
      {"0*5", 1, false,
       "table.dat, line 1: malformed number: expected a repeat count (a positive integer) before '*', found '0*5'"},
      {"1 2\n", 3, false, "table.dat: end of file after line 1 during a read: expected 3 values, found 2"},
      {"1 2", 3, false, "table.dat: end of file after line 1 during a read: expected 3 values, found 2"},
      {"", 1, false, "table.dat: end of file after line 0 during a read: expected 1 value, found 0"},
      {"1 \x1b[31m\r\n", 2, false, "table.dat, line 1: malformed number: expected a real, found '\\x1b[31m'"},
      {"12345678901234567890123456789012345678901234567890", 1, true,
       "table.dat, line 1: malformed number: expected an integer within the 32-bit range, found "
       "'1234567890123456789012345678901234567890...'"},
      // Text of two or four bytes a character ("98", \x39 \x38), told by its mark or by the NULs
      // around an ASCII first character: every byte of it would be no number, or a NUL in one.
      {"\xFF\xFE\x39\0\x38\0"sv, 1, false, "table.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
      {"\xFE\xFF\0\x39\0\x38"sv, 1, false, "table.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
      {"9\08\0\n\0"sv, 1, false, "table.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
      {"\09\08"sv, 1, true, "table.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
      {"\xFF\xFE\0\0\x39\0\0\0"sv, 1, false, "table.dat: is UTF-32 text: save it as UTF-8 or ASCII"},
      {"\0\0\xFE\xFF\0\0\0\x39"sv, 1, false, "table.dat: is UTF-32 text: save it as UTF-8 or ASCII"},
      {"9\0\0\08\0\0\0"sv, 1, false, "table.dat: is UTF-32 text: save it as UTF-8 or ASCII"},
      {"\0\0\09\0\0\08"sv, 1, false, "table.dat: is UTF-32 text: save it as UTF-8 or ASCII"},
      // NULs that are no such text, and a mark that is not at the file's start, are bytes as any.
      {"\0\0\0\0"sv, 1, false, "table.dat, line 1: malformed number: expected a real, found '\\x00\\x00\\x00\\x00'"},
      {"1\n\xEF\xBB\xBF\x32", 2, false,
       "table.dat, line 2: malformed number: expected a real, found '\xEF\xBB\xBF\x32'"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.text, c.count, c.integers), c.message) << c.text;
}

// Through the fast scan the reader counts its lines as through the general one: LF, CR LF and a
// CR alone each end one, blank lines and tabs pass, and a failure names its line.
TEST(FreeFormatRead, LinesCountedThroughTheFastScan) {
  const std::string text = padded("0.5 1.5\t2.5\r\n-3.25e+02 4e-1,5.\r6 7\n\n 8.125 9 \n1.0 2.0 x7");
  FreeFormatReader reader("f.dat", text);
  reader.watch_rest_of_line(true);
  std::vector<double> values(9);
  reader.read(values);
  EXPECT_EQ(values, (std::vector<double>{0.5, 1.5, 2.5, -325, 0.4, 5, 6, 7, 8.125}));
  EXPECT_EQ(reader.first_line_read(), 1u);
  EXPECT_EQ(reader.line_finished(), 5u);
  EXPECT_TRUE(reader.ran_into_next_line());
  EXPECT_EQ(reader.rest_of_line(), "9");
  EXPECT_EQ(reader.line(), 6u);
  std::vector<double> more(3);
  try {
    reader.read(more);
    ADD_FAILURE() << "read x7";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "f.dat, line 6: malformed number: expected a real, found 'x7'");
  }
  EXPECT_EQ(more[0], 1.0);
  EXPECT_EQ(more[1], 2.0);
}

// A line like a model line (digits and signs aside) is read from the places of its numbers in
// the model: each value as the converter gives it, the lines counted, and any other line left to
// a read.
TEST(FreeFormatRead, LinesLikeAModelLine) {
  const std::vector<std::string> lines = {
      "-1.2345e-01 +9.9999e+22 1.0000e+30 123456.78 0.000 5.5e-300 123456789 7 -0.5",
      "+8.7654e+01 -1.0000e-22 9.9999e-30 876543.21 9.999 1.5e+300 987654321 0 +9.5",
      "-0.0000e+00 +0.0001e-05 1.2345e+29 000000.01 1.000 9.9e-999 000000001 9 -0.0",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  text = padded(text + "1.0 2.0\n");  // then another shape
  FreeFormatReader reader("f.dat", text);
  reader.watch_rest_of_line(true);
  std::vector<double> values(8);
  reader.read(values);
  const PlainLine model = reader.plain_line(0, values.size());
  ASSERT_FALSE(model.shape.empty());
  for (std::size_t l = 1; l < lines.size(); ++l) {
    ASSERT_TRUE(reader.read_like(model, values)) << lines[l];
    EXPECT_EQ(reader.line_finished(), l + 1);
    EXPECT_EQ(reader.rest_of_line(), l == 1 ? "+9.5" : "-0.0");
    EXPECT_TRUE(reader.rest_of_line_held_number());
    std::size_t from = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::size_t end = lines[l].find(' ', from);
      const std::string token = lines[l].substr(from + (lines[l][from] == '+'), end - from - (lines[l][from] == '+'));
      double exact = 0;
      std::from_chars(token.data(), token.data() + token.size(), exact);
      if (token == "9.9e-999") exact = 0;  // below the doubles: zero, as the reader has it
      EXPECT_EQ(std::memcmp(&values[k], &exact, sizeof exact), 0) << token;
      from = end + 1;
    }
  }
  EXPECT_FALSE(reader.read_like(model, values));
  EXPECT_EQ(reader.line(), 4u);
  EXPECT_FALSE(reader.read_like(model, std::span<double>(values.data(), 7)));  // another count
}

// While watching, a read names the first field it took a value from that is a number with a
// decimal comma: a sign, digits, a comma and digits between blanks or line ends.
TEST(FreeFormatRead, DecimalCommas) {
  const struct {
    const char* text;
    std::size_t count;
    const char* field;  // "" for none
    std::uint64_t line;
  } cases[] = {
      {"2013 178,01 185,2", 3, "178,01", 1},
      {"2013\n\n-0,5 7", 3, "-0,5", 3},
      {"+45,5", 1, "+45,5", 1},
      {"2013,178.01,185.2", 3, "", 0},
      {"2013,45,300", 3, "", 0},
      {"2013, 45 ,300", 3, "", 0},
      {"1,5e3 2", 3, "", 0},
      {"2*1,5 2", 3, "", 0},
      {"45,5/", 3, "", 0},
      {"1 2 3 4,5", 3, "", 0},  // after the read: not its field
      {"1,,5", 3, "", 0},
  };
  for (const auto& c : cases) {
    for (const std::string& text : {std::string(c.text), padded(c.text)}) {
      FreeFormatReader reader("f.dat", text);
      reader.watch_rest_of_line(true);
      std::vector<double> out(c.count);
      reader.try_read(out);
      EXPECT_EQ(reader.decimal_comma(), c.field) << text;
      if (*c.field) {
        EXPECT_EQ(reader.decimal_comma_line(), c.line) << text;
      }
    }
  }
}

// While watching, a read notes what it left on its last line: numbers after it, and the values a
// repeat count gave beyond its items (nulls beyond them leave nothing); and whether it ran on from
// an earlier line into one that holds more.
TEST(FreeFormatRead, WhatAReadLeavesOnItsLastLine) {
  const struct {
    const char* text;
    bool rest_held_number;
    std::size_t beyond;
    const char* repeat_token;
    bool ran_into_next_line;
  } cases[] = {
      {"1 2 3", false, 0, "", false},
      {"1 2 3 4", true, 0, "", false},
      {"1 2 3 ! note", false, 0, "", false},
      {"1 2 2*3", false, 1, "2*3", false},
      {"1000000*1.0", false, 999997, "1000000*1.0", false},
      {"1 2*3 7", true, 0, "", false},  // the count gives what the read takes
      {"1 2 5* 7", true, 0, "", false},
      {"1 2 2*3 7", true, 1, "2*3", false},
      {"1\n2 3", false, 0, "", false},
      {"1\n2 3 4", true, 0, "", true},
      {"1 2\n2*3", false, 1, "2*3", true},
      {"1 2\r\n3 ! 4 is a note", true, 0, "", true},
      {"1 2 / 4", false, 0, "", false},
  };
  for (const auto& c : cases) {
    for (const std::string& text : {std::string(c.text), padded(c.text)}) {
      FreeFormatReader reader("f.dat", text);
      reader.watch_rest_of_line(true);
      double out[3];
      ASSERT_TRUE(reader.try_read(out)) << text;
      EXPECT_EQ(reader.rest_of_line_held_number(), c.rest_held_number) << text;
      EXPECT_EQ(reader.values_beyond(), c.beyond) << text;
      if (c.beyond > 0) {
        EXPECT_EQ(reader.repeat_token(), c.repeat_token) << text;
      }
      EXPECT_EQ(reader.ran_into_next_line(), c.ran_into_next_line) << text;
    }
  }
}

}  // namespace
}  // namespace o3avk::textio
