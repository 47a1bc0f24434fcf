// The fixed-width fields of the output files against known outputs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "random.hpp"
#include "textio/fixed_width.hpp"

namespace o3avk::textio {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Case {
  double value;
  const char* expected;
};

TEST(FixedWidth, Year) {
  const Case cases[] = {{2013.9, "  2013"},       {-5.5, "    -5"},          {0.0, "     0"},     {-0.9, "     0"},
                        {999999, "999999"},       {-99999, "-99999"},        {1000000, "******"}, {-100000, "******"},
                        {nan, "******"},          {inf, "******"},           {-inf, "******"},    {3e9, "******"},
                        {2147483647.5, "******"}, {-2147483648.9, "******"}, {1e300, "******"}};
  for (const auto& c : cases) EXPECT_EQ(year_field(c.value), c.expected) << c.value;
}

TEST(FixedWidth, HeaderValueF62) {
  const Case cases[] = {{45.5, " 45.50"},  {-45.5, "-45.50"},   {494, "494.00"},     {45.678, " 45.68"},
                        {-90, "-90.00"},   {179.5, "179.50"},   {-120.25, "******"}, {1000, "******"},
                        {0.5, "  0.50"},   {-0.001, " -0.00"},  {9.99995, " 10.00"}, {0.125, "  0.12"},
                        {0.375, "  0.38"}, {999.994, "999.99"}, {999.995, "******"}, {nan, "   NaN"},
                        {inf, "   Inf"},   {-inf, "  -Inf"},    {1e300, "******"}};
  for (const auto& c : cases) EXPECT_EQ(fixed2_field(6, c.value), c.expected) << c.value;
}

TEST(FixedWidth, DayAndColumnF72) {
  const Case cases[] = {{3, "   3.00"},        {300.5, " 300.50"}, {-3, "  -3.00"},
                        {9999.994, "9999.99"}, {10000, "*******"}, {-999.99, "-999.99"},
                        {-1000, "*******"},    {nan, "    NaN"},   {-inf, "   -Inf"}};
  for (const auto& c : cases) EXPECT_EQ(fixed2_field(7, c.value), c.expected) << c.value;
}

// v and the `units` doubles next to it on either side, toward zero and away from it.
void add_neighbours(std::vector<double>& values, double v, int units) {
  double toward = v;
  double away = v;
  values.push_back(v);
  for (int i = 0; i < units; ++i) {
    toward = std::nextafter(toward, 0.0);
    away = std::nextafter(away, std::copysign(inf, v));
    values.push_back(toward);
    values.push_back(away);
  }
}

// The fast F6.2 and F7.2 writer against the converter's digits: halfway cases of the second
// decimal (exact in binary: k/8), their neighbours, the edges of the widths, the bounds of the
// fast range, tiny values and random bits.
TEST(FixedWidth, FastFixed2MatchesTheConverter) {
  std::vector<double> values;
  auto around = [&values](double v, int units) {
    add_neighbours(values, v, units);
    add_neighbours(values, -v, units);
  };
  for (int k = 0; k < 80000; ++k) around(k / 8.0, 1);
  for (int k = 0; k < 2000; ++k) around(k / 200.0, 2);  // x.xx5 and x.xx0 at two decimals
  for (double v : {0.005, 0.015, 0.995, 9.995, 99.995, 999.995, 9999.995, 99999.995, 999.994, 9999.994}) around(v, 3);
  for (int e = -1074; e <= 60; ++e) around(std::ldexp(1.0, e), 2);  // 2^-11 and 2^23 among them
  for (double v : {8388607.995, 8388608.0, 1e7, 1e14, 1e15, 1e300}) around(v, 2);
  values.push_back(0.0);
  values.push_back(-0.0);
  testing::Random random(777);
  for (int i = 0; i < 100000; ++i) {
    values.push_back(random.any_double());
    values.push_back(random.unit() * 20000.0 - 10000.0);
  }
  for (int width : {6, 7}) {
    for (double v : values) {
      char fast[8];
      char exact[8];
      put_fixed2(fast, width, v);
      put_fixed2_by_to_chars(exact, width, v);
      ASSERT_EQ(std::string(fast, static_cast<std::size_t>(width)), std::string(exact, static_cast<std::size_t>(width)))
          << std::hexfloat << v << " in " << width;
    }
  }
}

TEST(FixedWidth, LayerValueE104) {
  const Case cases[] = {
      {1.234e-5, "0.1234E-04"},
      {999.0, "0.9990E+03"},
      {0.0, "0.0000E+00"},
      {-0.0, "-.0000E+00"},
      {-90000, "-.9000E+05"},
      {9.99995, "0.1000E+02"},
      {9.99949, "0.9999E+01"},
      {12345, "0.1234E+05"},
      {12355, "0.1236E+05"},
      {1.0625, "0.1062E+01"},
      {1e-100, "0.1000E-99"},
      {1.2345e-101, "0.1235-100"},
      {-1e100, "-.1000+101"},
      {1e308, "0.1000+309"},
      {4.9e-324, "0.4941-323"},
      {0.1, "0.1000E+00"},
      {1.0, "0.1000E+01"},
      {5.5415e-6, "0.5542E-05"},
      {inf, "  Infinity"},
      {-inf, " -Infinity"},
      {nan, "       NaN"},
      // Rounding up into the next exponent, into three exponent digits too; exact ties to even.
      {9.9995e98, "0.1000+100"},
      {9.9995e99, "0.1000+101"},
      {1e99, "0.1000+100"},
      {-0.099995, "-.1000E+00"},
      {9999.5, "0.1000E+05"},
      {9998.5, "0.9998E+04"},
      {1e22, "0.1000E+23"},
      {1e23, "0.1000E+24"},
      // 9.9995e-100 is the double 9.99949999...e-100, below the tie.
      {9.9995e-100, "0.9999E-99"},
      // Profile values, the smallest normal and the largest double, the old bounds, a subnormal.
      {8.5e-10, "0.8500E-09"},
      {2.46e12, "0.2460E+13"},
      {2.2250738585072014e-308, "0.2225-307"},
      {1.7976931348623157e308, "0.1798+309"},
      {1e290, "0.1000+291"},
      {-1e-290, "-.1000-289"},
      {1.5e-323, "0.1482-322"},
  };
  for (const auto& c : cases) EXPECT_EQ(e104_field(c.value), c.expected) << c.value;
}

// put_e104 and put_e104_by_to_chars give the same text for every value.
void expect_same_as_converter(const std::vector<double>& values) {
  for (double v : values) {
    char fast[10];
    char exact[10];
    put_e104(fast, v);
    put_e104_by_to_chars(exact, v);
    ASSERT_EQ(std::string(fast, 10), std::string(exact, 10)) << std::hexfloat << v;
  }
}

// The fast E10.4 writer against the converter's digits, where the two could part: halfway
// cases, values next to a rounding boundary or a power of ten, and the whole exponent range.
TEST(FixedWidth, FastLayerValueMatchesTheConverter) {
  std::vector<double> values;
  testing::Random random(12345);
  for (int i = 0; i < 200000; ++i) {
    const double v = random.any_double();
    if (std::isfinite(v)) values.push_back(v);
  }
  for (int k = -320; k <= 308; ++k) {
    const double p = std::pow(10.0, k);
    for (double f : {1.0, 0.99995, 0.999949999, 0.9999500001, 0.12345, 0.10005, 5.0, 9.9995}) {
      const double v = f * p;
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      values.push_back(std::nextafter(v, 1e308));
      values.push_back(-v);
    }
  }
  for (double n = 1000.5; n < 10000; n += 37.0) {  // exact halfway cases at several scales
    for (double scale : {1.0, 10.0, 1e6, 1e15, 1.0 / 1024, 1.0 / 16}) values.push_back(n * scale);
    values.push_back(n * 10 + 5);
  }
  values.push_back(std::numeric_limits<double>::denorm_min());
  values.push_back(std::numeric_limits<double>::max());
  values.push_back(std::numeric_limits<double>::min());
  expect_same_as_converter(values);
}

// Next to every rounding tie 0.dddd5 of the fifth digit at every decimal exponent, a few units
// in the last place either side (the exact ties of binary fractions among them); the edges of
// every binade, where the field exponent of the binade's values changes or not; the
// subnormals; the values of the runs.
TEST(FixedWidth, FastLayerValueMatchesTheConverterNextToTiesAndBinadeEdges) {
  std::vector<double> values;
  auto around = [&values](double v, int units) { add_neighbours(values, v, units); };
  for (int k = -324; k <= 308; ++k) {
    const double p = std::pow(10.0, k);
    for (double d : {1000.5, 1234.5, 2500.5, 4999.5, 5000.5, 7777.5, 9998.5, 9999.5}) around(d * 1e-4 * p, 3);
    around(p, 3);
  }
  for (int e = -1074; e <= 1023; ++e) {
    around(std::ldexp(1.0, e), 2);
    around(-std::ldexp(1.0, e), 1);
    values.push_back(std::nextafter(std::ldexp(1.0, e + 1), 0.0));  // the binade's largest value
  }
  for (double f : {1.0, 3.0, 1234.0, 1e6, 4.5e15}) around(f * std::numeric_limits<double>::denorm_min(), 1);
  around(std::numeric_limits<double>::min(), 3);
  around(std::numeric_limits<double>::max(), 3);
  around(1e290, 2);
  around(1e-290, 2);
  testing::Random random(2024);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(-1.5 + 4.5 * random.unit());                   // kernel values
    values.push_back(std::pow(10.0, -10.0 + 5.0 * random.unit()));  // vmr profiles
    values.push_back(std::pow(10.0, 9.0 + 5.0 * random.unit()));    // molec/cm3 profiles
  }
  values.push_back(-90000.0);
  expect_same_as_converter(values);
}

}  // namespace
}  // namespace o3avk::textio
