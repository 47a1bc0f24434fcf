// The fixed-width fields of the output files against known outputs.

#include <gtest/gtest.h>

#include <limits>

#include "textio/fixed_width.hpp"

namespace o3avk::textio {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The expected text is the whole field, leading blanks included, so a wrong width or padding fails
// as surely as a wrong digit.
struct Case {
  double value;
  const char* expected;
};

// The fraction is cut off toward zero, not rounded: 2013.9 gives 2013, and -0.9 gives 0 without a
// sign. Values beyond six characters become asterisks, as do NaN and the infinities; 3e9 and 1e300
// do not even fit a 32-bit int.
TEST(FixedWidth, Year) {
  const Case cases[] = {{2013.9, "  2013"}, {-5.5, "    -5"}, {0.0, "     0"},        {-0.9, "     0"},
                        {999999, "999999"}, {-99999, "-99999"}, {1000000, "******"},  {-100000, "******"},
                        {nan, "******"},    {inf, "******"},    {-inf, "******"},      {3e9, "******"},
                        {2147483647.5, "******"}, {-2147483648.9, "******"},        {1e300, "******"}};
  for (const auto& c : cases) EXPECT_EQ(year_field(c.value), c.expected) << c.value;
}

// The sign counts toward the width: -120.25 needs seven characters and overflows. Width is judged
// after rounding, so 999.994 fits while 999.995 becomes 1000.00 and does not. Exact ties go to the
// even digit (0.125 to 0.12, 0.375 to 0.38), and -0.001 keeps its sign.
TEST(FixedWidth, HeaderValueF62) {
  const Case cases[] = {{45.5, " 45.50"},    {-45.5, "-45.50"},  {494, "494.00"},   {45.678, " 45.68"},
                        {-90, "-90.00"},     {179.5, "179.50"},  {-120.25, "******"}, {1000, "******"},
                        {0.5, "  0.50"},     {-0.001, " -0.00"}, {9.99995, " 10.00"}, {0.125, "  0.12"},
                        {0.375, "  0.38"},   {999.994, "999.99"}, {999.995, "******"}, {nan, "   NaN"},
                        {inf, "   Inf"},     {-inf, "  -Inf"},   {1e300, "******"}};
  for (const auto& c : cases) EXPECT_EQ(fixed2_field(6, c.value), c.expected) << c.value;
}

TEST(FixedWidth, DayAndColumnF72) {
  const Case cases[] = {{3, "   3.00"},    {300.5, " 300.50"}, {-3, "  -3.00"},     {9999.994, "9999.99"},
                        {10000, "*******"}, {-999.99, "-999.99"}, {-1000, "*******"}, {nan, "    NaN"},
                        {-inf, "   -Inf"}};
  for (const auto& c : cases) EXPECT_EQ(fixed2_field(7, c.value), c.expected) << c.value;
}

// The mantissa lies below one, so 9.99995 rounds up to 1.0000 and carries into the exponent,
// giving 0.1000E+02. A minus sign takes the place of the leading zero, and a three-digit exponent
// that of the E: -1e100 is -.1000+101.
TEST(FixedWidth, LayerValueE104) {
  const Case cases[] = {
      {1.234e-5, "0.1234E-04"},  {999.0, "0.9990E+03"},  {0.0, "0.0000E+00"},   {-0.0, "-.0000E+00"},
      {-90000, "-.9000E+05"},    {9.99995, "0.1000E+02"}, {9.99949, "0.9999E+01"}, {12345, "0.1234E+05"},
      {12355, "0.1236E+05"},     {1.0625, "0.1062E+01"},  {1e-100, "0.1000E-99"},  {1.2345e-101, "0.1235-100"},
      {-1e100, "-.1000+101"},    {1e308, "0.1000+309"},   {4.9e-324, "0.4941-323"}, {0.1, "0.1000E+00"},
      {1.0, "0.1000E+01"},       {5.5415e-6, "0.5542E-05"}, {inf, "  Infinity"},  {-inf, " -Infinity"},
      {nan, "       NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(e104_field(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace o3avk::textio
