// The band table loader's reading rules: every position in block order, the row layouts that load
// the same, and the files that fail.

#include <gtest/gtest.h>

#include <string>

#include "files/errors.hpp"
#include "synth.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"

namespace o3avk::tables {
namespace {

// A table whose every value tells where it stands: 1e6 a + 1e5 w + 1e3 m + 10 c + position / 100.
double tagged(int a, int w, int m, int c, int p) { return 1e6 * a + 1e5 * w + 1e3 * m + 10.0 * c + p / 100.0; }

std::string tagged_text() { return synth::table_text("tagged", tagged, -1); }

void expect_tagged(const BandTable& t, bool with_columns) {
  for (int a = 0; a < n_albedo; ++a)
    for (int w = 0; w < n_wavelength; ++w)
      for (int m = 0; m < n_month; ++m)
        for (int c = 0; c < n_column; ++c) {
          if (with_columns) {
            ASSERT_EQ(t.row_column[node_index(a, w, m, c)], tagged(a, w, m, c, 0));
          }
          for (int j = 0; j < n_layers; ++j)
            ASSERT_EQ(t.values[value_index(j, a, w, m, c)], tagged(a, w, m, c, j + 1)) << a << w << m << c << j;
        }
}

// Rewrites every row line of a table text with `edit(row_line)`; header lines stay.
template <class Edit>
std::string edit_rows(const std::string& text, Edit edit) {
  std::string out;
  std::size_t pos = 0;
  int line = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string row = text.substr(pos, end - pos);
    out += (line % 11 == 0) ? row + "\n" : edit(row);
    pos = end + 1;
    ++line;
  }
  return out;
}

TEST(BandTable, LoadsEveryPositionInBlockOrder) {
  expect_tagged(parse_band_table(tagged_text(), "t.dat", TableKind::kernel), true);
  const BandTable profile = parse_band_table(tagged_text(), "t.dat", TableKind::profile);
  EXPECT_TRUE(profile.row_column.empty());
  expect_tagged(profile, false);
}

TEST(BandTable, RowLayoutsThatLoadTheSame) {
  const std::string text = tagged_text();
  // A row over two lines with an empty line between, a row with extra numbers, CR LF line ends.
  const std::string wrapped = edit_rows(text, [](const std::string& row) {
    std::size_t cut = 0;
    for (int i = 0; i < 31; ++i) cut = row.find(' ', cut + 1);
    return row.substr(0, cut) + "\n\n" + row.substr(cut + 1) + "\n";
  });
  const std::string extra = edit_rows(text, [](const std::string& row) { return row + " 7 8 9\n"; });
  const std::string crlf = edit_rows(text, [](const std::string& row) { return row + "\r\n"; });
  // A UTF-8 byte order mark before the first header, as editors on Windows write it.
  const std::string marked = "\xEF\xBB\xBF" + text;
  for (const std::string* variant : {&wrapped, &extra, &crlf, &marked, &text})
    expect_tagged(parse_band_table(*variant, "t.dat", TableKind::kernel), true);
  // Numbers in a header line and text after the last block are never read.
  std::string numeric_header = text;
  numeric_header = "1 2 3 4 5" + numeric_header.substr(numeric_header.find('\n'));
  expect_tagged(parse_band_table(numeric_header + "trailing text 1 2\n", "t.dat", TableKind::kernel), true);
}

TEST(BandTable, TruncatedOrMalformedFilesFail) {
  const std::string text = tagged_text();
  std::size_t cut = text.size();
  for (int i = 0; i < 12; ++i) cut = text.rfind('\n', cut - 1);  // drop the 120th block
  try {
    parse_band_table(text.substr(0, cut + 1), "o3_avk_lat_05.dat", TableKind::kernel);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "o3_avk_lat_05.dat: end of file after line 1309 during a read: expected one more line");
  }
  std::string bad = text;
  bad[bad.find('\n', bad.find('\n') + 1) + 1] = 'x';  // first character of the second row
  try {
    parse_band_table(bad, "o3_prof_lat_05.dat", TableKind::profile);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("o3_prof_lat_05.dat, line 3: malformed number: expected a real, found 'x", 0),
              0u)
        << e.what();
  }
}

// The text with its line `line` (1-based) given to `edit`, which returns what stands there instead.
template <class Edit>
std::string with_line(const std::string& text, int line, Edit edit) {
  std::size_t start = 0;
  for (int i = 1; i < line; ++i) start = text.find('\n', start) + 1;
  const std::size_t end = text.find('\n', start);
  return text.substr(0, start) + edit(text.substr(start, end - start)) + text.substr(end);
}

std::string without_last_number(const std::string& row) { return row.substr(0, row.find_last_of(' ')); }

// A row short by a number reads on into the line after its own, and the row is named, wherever the
// read would otherwise fail or mistake the next row's first number for its last.
TEST(BandTable, AShortRowIsNamed) {
  const std::string text = tagged_text();
  const std::string wrapped_row = with_line(text, 3, [](const std::string& row) {
    const std::size_t cut = row.find(' ', row.size() / 2);
    return row.substr(0, cut) + "\n" + without_last_number(row.substr(cut + 1));
  });
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"within a block", with_line(text, 3, without_last_number),
       "o3_avk_lat_05.dat, line 3: a row of 61 numbers ends after 60, where the next row begins"},
      {"a block's last row", with_line(text, 11, without_last_number),
       "o3_avk_lat_05.dat, line 11: a row of 61 numbers ends after 60, where the next block's header begins"},
      {"before a header that opens with numbers",
       with_line(with_line(text, 11, without_last_number), 12, [](const std::string&) { return "1 2 3 block 2"; }),
       "o3_avk_lat_05.dat, line 11: a row of 61 numbers ends after 60, where the next block's header begins"},
      {"over two lines", wrapped_row,
       "o3_avk_lat_05.dat, lines 3 to 4: a row of 61 numbers ends after 60, where the next row begins"},
      {"the table's last row", with_line(text, 1320, without_last_number),
       "o3_avk_lat_05.dat: end of file after line 1320 during a read: expected 61 values, found 60"},
      {"a table saved as UTF-16", "\xFF\xFE" + text, "o3_avk_lat_05.dat: is UTF-16 text: save it as UTF-8 or ASCII"},
  };
  for (const auto& c : cases) {
    try {
      parse_band_table(c.text, "o3_avk_lat_05.dat", TableKind::kernel);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace o3avk::tables
