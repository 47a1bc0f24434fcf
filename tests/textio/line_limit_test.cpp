// The first line of a text beyond the longest line the readers take.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "textio/line_limit.hpp"

namespace o3avk::textio {
namespace {

// The longest line counts its bytes without its line end, and lines end as the reader ends them:
// a CR alone splits a line, the CR of a CR LF belongs to the end.
TEST(LineLimit, FirstLineBeyondTheLimit) {
  const std::string full(max_line_length, 'x');
  const struct {
    const char* name;
    std::string text;
    std::uint64_t line;  // 0: none beyond the limit
    std::size_t start;
  } cases[] = {
      {"short lines", "2013 45 300\n2014 1 2\n", 0, 0},
      {"a line of the limit, LF", full + "\n2013\n", 0, 0},
      {"a line of the limit, CR LF", full + "\r\n2013\r\n", 0, 0},
      {"a line of the limit, a CR alone", full + "\r" + full + "\r", 0, 0},
      {"a line of the limit, no line end", "2013\n" + full, 0, 0},
      {"one byte beyond, LF", "2013\n\n" + full + "x\n2014\n", 3, 6},
      {"one byte beyond, no line end", "2013\n" + full + "x", 2, 5},
      {"beyond, after lines ended by CRs alone", "1\r2\r\r3\r\n" + full + full + "\n", 5, 8},
      {"beyond, between CRs alone", "1\r" + full + "x\r2\n", 2, 2},
      {"a first line beyond, then another", full + "x\n" + full + "y", 1, 0},
  };
  for (const auto& c : cases) {
    const std::optional<LongLine> found = find_long_line(c.text, 1);
    ASSERT_EQ(found.has_value(), c.line != 0) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->line, c.line) << c.name;
    EXPECT_EQ(found->start, c.start) << c.name;
    // Numbered from the text's first line.
    EXPECT_EQ(find_long_line(c.text, 101)->line, c.line + 100) << c.name;
  }
}

}  // namespace
}  // namespace o3avk::textio
