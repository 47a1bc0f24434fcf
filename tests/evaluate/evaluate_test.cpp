// The measurement stages on site tables made for each case: exact values where they must be
// exact, the column validity rule, markers, and the unit conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "evaluate/reference.hpp"
#include "evaluate/stages.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk::evaluate {
namespace {

using tables::value_index;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using synth::site_tables;

// Smooth, irregular values that no straight line reproduces.
double wiggle(int j, int a, int w, int m, int c) {
  return 0.4 + 0.01 * j + 0.2 * a + 0.03 * w * w + 0.05 * std::sin(m * 1.3 + c) + 0.002 * c * c;
}
double density(int j, int a, int w, int m, int c) { return 1e12 * (1.0 + wiggle(j, a, w, m, c)); }

RunConstants fixed_albedo(double albedo, double wavelength = 494.0, ProfileUnit unit = ProfileUnit::number_density) {
  RunConstants run;
  run.albedo_mode = AlbedoMode::fixed;
  run.fixed_albedo = albedo;
  run.wavelength = wavelength;
  run.unit = unit;
  return run;
}

Record evaluate(const site::SiteTables& t, const RunConstants& run, double day, double column) {
  Record r;
  evaluate_reference(t, run, day, column, r);
  return r;
}

TEST(Evaluate, ClampedDaysGiveTheEndMonthsExactly) {
  const auto t = site_tables(wiggle, density);
  // At albedo 0, column 125 and wavelength 440 the record is the node (a 0, w 0, c 0) itself.
  const RunConstants run = fixed_albedo(0.0, 440.0);
  for (double day : {-3.0, 0.0, 1.0, 14.0, 14.99, 15.0}) {
    const Record r = evaluate(t, run, day, 125.0);
    for (int j = 0; j < 60; ++j) {
      ASSERT_EQ(r.avk[j], wiggle(j, 0, 0, 0, 0)) << day;
      ASSERT_EQ(r.prof[j], density(j, 0, 0, 0, 0)) << day;
    }
  }
  for (double day : {349.0, 349.5, 365.0, 366.0, 400.0}) {
    const Record r = evaluate(t, run, day, 125.0);
    for (int j = 0; j < 60; ++j) ASSERT_EQ(r.avk[j], wiggle(j, 0, 0, 11, 0)) << day;
  }
  // A mid-month day and a wavelength node give that month's node values exactly.
  const Record r = evaluate(t, fixed_albedo(0.0, 510.0), 74.0, 125.0);
  for (int j = 0; j < 60; ++j) ASSERT_EQ(r.avk[j], wiggle(j, 0, 2, 2, 0));
}

TEST(Evaluate, AlbedoStageIsTheStraightLineThroughTheNodes) {
  const auto t = site_tables([](int, int a, int, int, int) { return a == 0 ? 0.5 : 0.9; },
                             [](int, int a, int, int, int) { return a == 0 ? 2e12 : 4e12; });
  const struct {
    double albedo, avk, prof;
  } cases[] = {
      {0.0, 0.5, 2e12}, {0.5, 0.7, 3e12}, {1.2, 0.5 + 1.2 * (0.9 - 0.5), 2e12 + 1.2 * 2e12}, {-0.5, 0.3, 1e12}};
  for (const auto& c : cases) {
    const Record r = evaluate(t, fixed_albedo(c.albedo), 200.5, 300.0);
    EXPECT_DOUBLE_EQ(r.avk[10], c.avk) << c.albedo;
    EXPECT_DOUBLE_EQ(r.prof[10], c.prof) << c.albedo;
  }
}

// Kernel 999 (unusable) at the column nodes in `unusable`, otherwise 0.1 c + 0.3; profile
// 1e12 (c + 1), 999 where the kernel is unusable.
site::SiteTables with_unusable(std::initializer_list<int> unusable) {
  auto bad = [unusable](int c) {
    for (int u : unusable)
      if (u == c) return true;
    return false;
  };
  return site_tables([bad](int, int, int, int, int c) { return bad(c) ? 999.0 : 0.1 * c + 0.3; },
                     [bad](int, int, int, int, int c) { return bad(c) ? 999.0 : 1e12 * (c + 1); });
}

TEST(Evaluate, UsableColumnNodes) {
  const struct {
    const char* name;
    site::SiteTables table;
    double column;
    double avk;  // missing_result where the column lies outside the usable nodes
  } cases[] = {
      {"first node", with_unusable({}), 125.0, 0.3},
      {"last node", with_unusable({}), 575.0, 1.2},
      {"below the first", with_unusable({}), 124.9, missing_result},
      {"above the last", with_unusable({}), 575.1, missing_result},
      {"not a number", with_unusable({}), nan, missing_result},
      {"below the usable nodes", with_unusable({0, 1}), 200.0, missing_result},
      {"first usable node", with_unusable({0, 1}), 225.0, 0.5},
      {"across a gap", with_unusable({3}), 275.0, (0.5 + 0.7) / 2},
      {"a single usable node, on it", with_unusable({0, 1, 2, 3, 4, 6, 7, 8, 9}), 375.0, 0.8},
      {"a single usable node, beside it", with_unusable({0, 1, 2, 3, 4, 6, 7, 8, 9}), 375.5, missing_result},
      {"no usable node", with_unusable({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 300.0, missing_result},
  };
  for (const auto& c : cases) {
    const Record r = evaluate(c.table, fixed_albedo(0.3), 180.0, c.column);
    for (int j = 0; j < 60; ++j) {
      if (c.avk == missing_result) {
        // All five wavelength values are the marker: exactly the marker, in both records.
        ASSERT_EQ(r.avk[j], missing_result) << c.name;
        ASSERT_EQ(r.prof[j], missing_result) << c.name;
      } else {
        ASSERT_NEAR(r.avk[j], c.avk, 1e-14) << c.name;
      }
    }
  }
  const Record exact = evaluate(with_unusable({0, 1}), fixed_albedo(0.3), 180.0, 225.0);
  EXPECT_EQ(exact.avk[0], 0.5);
  EXPECT_EQ(exact.prof[0], 3e12);
}

TEST(Evaluate, MarkerAtBothAlbedoNodesStaysUnusableAtAnyAlbedo) {
  // 999 at one albedo node only can become usable at another albedo; at both it cannot.
  const auto t = site_tables([](int, int a, int, int, int c) { return c == 0 ? (a == 0 ? 999.0 : 0.5) : 0.6; },
                             [](int, int, int, int, int) { return 1e12; });
  EXPECT_EQ(evaluate(t, fixed_albedo(0.0), 100.0, 125.0).avk[5], missing_result);
  EXPECT_NE(evaluate(t, fixed_albedo(1.0), 100.0, 125.0).avk[5], missing_result);
  const auto both = site_tables([](int, int, int, int, int c) { return c == 0 ? 999.0 : 0.6; },
                                [](int, int, int, int, int) { return 1e12; });
  for (double albedo : {-0.3, 0.0, 0.42, 1.0, 1.7})
    EXPECT_EQ(evaluate(both, fixed_albedo(albedo), 100.0, 125.0).avk[5], missing_result) << albedo;
}

TEST(Evaluate, DayThatIsNotANumber) {
  // Even series that are the same in every month give no usable node on a NaN day.
  const auto t = site_tables([](int, int, int, int, int) { return 0.7; }, [](int, int, int, int, int) { return 1e12; });
  for (AlbedoMode mode : {AlbedoMode::maps, AlbedoMode::fixed}) {
    RunConstants run = fixed_albedo(0.3);
    run.albedo_mode = mode;
    run.site_albedo.fill(0.25);
    const Record r = evaluate(t, run, nan, 300.0);
    for (int j = 0; j < 60; ++j) {
      ASSERT_EQ(r.avk[j], missing_result);
      ASSERT_EQ(r.prof[j], missing_result);
    }
  }
}

// Values that are not finite in site tables whose nodes are not marked (the latitude reduction
// marks such nodes; these reach the stages as they stand): under the mended rules a record
// holds the marker where they reach, never NaN or an infinity; the legacy rules let them through.
TEST(Evaluate, NonFiniteSiteValuesBecomeTheMarker) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto t = site_tables([](int j, int, int, int, int) { return j == 3 ? nan : 0.5; },
                             [inf](int j, int, int, int, int) { return j == 4 ? inf : 1e12; });
  const Record r = evaluate(t, fixed_albedo(0.3), 100.0, 300.0);
  EXPECT_EQ(r.avk[3], missing_result);  // a NaN kernel is never usable
  EXPECT_EQ(r.prof[3], missing_result);
  EXPECT_EQ(r.avk[4], 0.5);
  EXPECT_EQ(r.prof[4], missing_result);
  EXPECT_EQ(r.avk[5], 0.5);
  EXPECT_EQ(r.prof[5], 1e12);
  RunConstants legacy = fixed_albedo(0.3);
  legacy.choices.markers = site::MarkerRules::legacy;
  const Record l = evaluate(t, legacy, 100.0, 300.0);
  EXPECT_EQ(l.avk[3], missing_result);  // the validity test holds under either rules
  EXPECT_TRUE(std::isinf(l.prof[4]) || std::isnan(l.prof[4]));
  // A site albedo that is not finite weighs no albedo node: every layer has no value.
  for (double albedo : {nan, inf, -inf}) {
    const Record a = evaluate(t, fixed_albedo(albedo), 100.0, 300.0);
    for (int j = 0; j < 60; ++j) {
      ASSERT_EQ(a.avk[j], missing_result) << albedo;
      ASSERT_EQ(a.prof[j], missing_result) << albedo;
    }
  }
}

TEST(Evaluate, UnitConversion) {
  const Layers& divisors = vmr_divisors();
  EXPECT_NEAR(divisors[0], 2.4276582e19, 0.5e12);
  EXPECT_NEAR(divisors[24], 9.0227937e17, 0.5e10);
  EXPECT_NEAR(divisors[59], 6.9435577e15, 0.5e8);
  EXPECT_NEAR(divisors[24], std::sqrt(static_cast<double>(9.765e17F) * static_cast<double>(8.337e17F)), 1e3);
  const auto t = site_tables([](int, int, int, int, int c) { return c < 2 ? 999.0 : 0.9; },
                             [](int, int, int, int, int) { return 5.0e12; });
  const Record vmr = evaluate(t, fixed_albedo(0.5, 494.0, ProfileUnit::vmr), 100.0, 300.0);
  EXPECT_NEAR(vmr.prof[24], 5.5415e-06, 0.00005e-6);
  EXPECT_EQ(vmr.prof[24], 5.0e12 / divisors[24]);
  EXPECT_EQ(vmr.avk[24], 0.9);  // the kernel is never converted
  EXPECT_EQ(evaluate(t, fixed_albedo(0.5, 494.0, ProfileUnit::number_density), 100.0, 300.0).prof[24], 5.0e12);
  // The marker is never converted.
  EXPECT_EQ(evaluate(t, fixed_albedo(0.5, 494.0, ProfileUnit::vmr), 100.0, 150.0).prof[24], missing_result);
}

}  // namespace
}  // namespace o3avk::evaluate
