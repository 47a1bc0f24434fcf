// The products' calendar against dates worked out by hand: 2020-01-01 is 7305 days after
// 2000-01-01 (20 years of 365 days and the leap days of 2000, 2004, 2008, 2012 and 2016).

#include <gtest/gtest.h>

#include <cmath>

#include "product/product_time.hpp"

namespace o3avk::product {
namespace {

TEST(ProductTime, IsoTextOfWorkedDates) {
  const struct {
    double days;
    const char* text;
  } cases[] = {
      {0.0, "2000-01-01T00:00:00Z"},
      {-1.0, "1999-12-31T00:00:00Z"},
      {7305.0 + 59.25, "2020-02-29T06:00:00Z"},
      {7305.0 + 60.25, "2020-03-01T06:00:00Z"},
      {7305.0 + 60.25 + 0.49 / 86400.0, "2020-03-01T06:00:00Z"},  // to the nearest second
      {7305.0 + 60.25 + 0.51 / 86400.0, "2020-03-01T06:00:01Z"},
      {-0.4 / 86400.0, "2000-01-01T00:00:00Z"},
      {-0.6 / 86400.0, "1999-12-31T23:59:59Z"},
      {NAN, "no time"},
  };
  for (const auto& c : cases) EXPECT_EQ(iso_time(c.days), c.text) << c.days;
}

TEST(ProductTime, CivilDatesBothWays) {
  EXPECT_EQ(days_from_civil(2020, 3, 1), 7305 + 60);
  // 1900-03-01: 100 years of 365 days and 25 leap days (1904 to 2000; 1900 has none) before
  // 2000-03-01, day 60.
  EXPECT_EQ(days_from_civil(1900, 3, 1), 60 - 36500 - 25);
  for (long long d = -800000; d <= 800000; d += 997) {
    const CivilDate c = civil_from_days(d);
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), d) << d;
  }
}

}  // namespace
}  // namespace o3avk::product
