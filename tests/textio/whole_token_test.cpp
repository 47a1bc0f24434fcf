// A number that is the whole of its token, for each kind the programs read that way.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "textio/whole_token.hpp"

namespace o3avk::textio {
namespace {

TEST(WholeToken, TheWholeTokenOrNothing) {
  const struct {
    const char* token;
    bool unsigned_count, real;  // whether it is a whole std::uint64_t, a whole double
    double value;               // as a double, where it is one
  } cases[] = {
      {"0", true, true, 0.0},
      {"18446744073709551615", true, true, 18446744073709551615.0},
      {"18446744073709551616", false, true, 18446744073709551616.0},  // beyond 64 bits
      {"12.5", false, true, 12.5},
      {"-0.5", false, true, -0.5},
      {"1e3", false, true, 1000.0},
      {"nan", false, true, NAN},
      {"", false, false, 0.0},
      {"+2", false, false, 0.0},  // from_chars takes no plus
      {" 2", false, false, 0.0},
      {"2 ", false, false, 0.0},
      {"2m", false, false, 0.0},
      {"-1", false, true, -1.0},
      {"1e999", false, false, 0.0},  // beyond a double's range
      {"0x10", false, false, 0.0},
  };
  for (const auto& c : cases) {
    std::uint64_t count = 7;
    EXPECT_EQ(whole_token(c.token, count), c.unsigned_count) << c.token;
    if (!c.unsigned_count) {
      EXPECT_EQ(count, 7u) << c.token << ": left as it was";
    }
    double real = -7.0;
    EXPECT_EQ(whole_token(c.token, real), c.real) << c.token;
    if (c.real) {
      EXPECT_TRUE(std::isnan(c.value) ? std::isnan(real) : real == c.value) << c.token;
    } else {
      EXPECT_EQ(real, -7.0) << c.token;
    }
  }
  // Two hexadecimal digits, as a name in a commit record escapes a byte.
  unsigned byte = 0;
  EXPECT_TRUE(whole_token("e9", byte, 16));
  EXPECT_EQ(byte, 0xe9u);
  EXPECT_FALSE(whole_token("g0", byte, 16));
}

}  // namespace
}  // namespace o3avk::textio
