// How a message shows the text it quotes: control characters and bytes that are no UTF-8 escaped,
// long text cut short.

#include <gtest/gtest.h>

#include <string>

#include "files/errors.hpp"

namespace o3avk::files {
namespace {

TEST(ShownText, ControlCharactersAndBytesThatAreNoUtf8Escaped) {
  const struct {
    std::string text;
    std::size_t limit;
    const char* shown;
  } cases[] = {
      {"plain text, 1.5e3 \\ / '", 100, "plain text, 1.5e3 \\ / '"},
      {"\x1b[2J", 100, "\\x1b[2J"},
      {std::string("a\0b", 3), 100, "a\\x00b"},
      {"\r\n\t\x7f\x01\x1f", 100, "\\x0d\\x0a\\x09\\x7f\\x01\\x1f"},
      {"\xc2\x9b"
       "1m \xc2\x80 \xc2\x9f",
       100, "\\xc2\\x9b1m \\xc2\\x80 \\xc2\\x9f"},  // C1 controls
      {"45.5\xc2\xb0 N, Ny-\xc3\x85lesund, \xe2\x82\xac, \xf0\x9f\x8c\x8d", 100,
       "45.5\xc2\xb0 N, Ny-\xc3\x85lesund, \xe2\x82\xac, \xf0\x9f\x8c\x8d"},  // UTF-8 as it is
      {"45.5\xb0 \x9b", 100, "45.5\\xb0 \\x9b"},                              // Latin-1 bytes: no UTF-8
      {"\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82", 100,
       "\\xc0\\xaf \\xe0\\x80\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x82"},  // overlong, surrogate, too
                                                                                       // large, cut short
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef..."},
      {"\xc3\x85\xc3\x85\x1b\x1b", 3, "\xc3\x85\xc3\x85\\x1b..."},  // characters, not bytes
  };
  for (const auto& c : cases) {
    const std::string shown = files::shown_text(c.text, c.limit);
    EXPECT_EQ(shown, c.shown) << c.shown;
    // Shown text shows as itself: a message may pass through twice.
    EXPECT_EQ(files::shown_text(shown), shown) << c.shown;
  }
  EXPECT_EQ(files::shown_token(std::string(50, '7')), std::string(40, '7') + "...");
}

}  // namespace
}  // namespace o3avk::files
