// The cubic spline pair, its subsets of nodes and its set-up for many series at once, at the cases
// that the stages above rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fixture_table.hpp"
#include "numeric/spline.hpp"
#include "tables/nodes.hpp"

namespace o3avk::numeric {
namespace {

double spline_at(const std::vector<double>& x, const std::vector<double>& y, double at,
                 std::vector<double>* y2_out = nullptr) {
  const int n = static_cast<int>(x.size());
  std::vector<double> y2(x.size());
  spline_setup(x.data(), y.data(), n, y2.data());
  double result = 0;
  spline_eval(x.data(), y.data(), y2.data(), n, at, result);
  if (y2_out) *y2_out = y2;
  return result;
}

const std::vector<double> months(tables::month_mid_days.begin(), tables::month_mid_days.end());

TEST(Spline, StraightLinesAndTwoNodes) {
  std::vector<double> line;
  for (double d : months) line.push_back(3.0 - 0.02 * d);
  std::vector<double> y2;
  EXPECT_NEAR(spline_at(months, line, 200.5, &y2), 3.0 - 0.02 * 200.5, 1e-13);
  for (double v : y2) EXPECT_NEAR(v, 0.0, 1e-15);
  EXPECT_NEAR(spline_at(months, line, 400.0), 3.0 - 0.02 * 400.0, 1e-12);  // extrapolation follows the line
  EXPECT_NEAR(spline_at(months, line, (46.0 + 74.0) / 2), (line[1] + line[2]) / 2, 1e-13);
  EXPECT_EQ(spline_at({0, 2}, {1, 5}, 0.5, &y2), 2.0);
  EXPECT_EQ(y2, (std::vector<double>{0, 0}));
}

TEST(Spline, NodesAndEqualValuesComeBackExactly) {
  const std::vector<double> values = {0.31, 0.47, 1.02, 1.13, 0.98, 0.77, 0.61, 0.59, 0.64, 0.7, 0.81, 0.33};
  for (std::size_t i = 0; i < months.size(); ++i) EXPECT_EQ(spline_at(months, values, months[i]), values[i]) << i;
  for (double marker : {-90000.0, 999.0, 0.1 + 0.2, 1e-300}) {
    const std::vector<double> flat(5, marker);
    const std::vector<double> wl(tables::wavelength_nodes.begin(), tables::wavelength_nodes.end());
    std::vector<double> y2;
    for (double at : {440.0, 494.0, 501.3, 579.99}) EXPECT_EQ(spline_at(wl, flat, at, &y2), marker) << at;
    EXPECT_EQ(y2, (std::vector<double>(5, 0.0)));
  }
}

TEST(Spline, EndSlopeThresholdAtSinglePrecision) {
  EXPECT_EQ(spline_slope_threshold, 9.899999922296324e31);
  // A rise of slope just above the threshold in the first interval frees that end; the same
  // fall does not. With a free end the second derivative there is zero.
  const std::vector<double> x = {0, 1, 2, 3};
  std::vector<double> y2;
  spline_at(x, {0, 1e32, 1e32, 1e32}, 0.5, &y2);
  EXPECT_EQ(y2[0], 0.0);
  spline_at(x, {0, -1e32, -1e32, -1e32}, 0.5, &y2);
  EXPECT_NE(y2[0], 0.0);
  spline_at(x, {0, 0, 0, 1e32}, 0.5, &y2);
  EXPECT_EQ(y2[3], 0.0);
  spline_at(x, {0, 0, 0, 9.8e31}, 0.5, &y2);  // below the threshold: the secant-slope end
  EXPECT_NE(y2[3], 0.0);
}

// Curved data, where the second derivatives carry the value: the spline against the values
// worked out exactly in rational arithmetic by tests/support/spline_reference.py, which writes
// them to tests/fixtures/spline_values.txt.
TEST(Spline, ValuesOnCurvedDataAgainstWorkedOutAnswers) {
  for (const testing::FixtureRow& row : testing::fixture_rows("spline_values.txt", 6)) {
    const std::string& name = row.fields[0];
    const std::vector<double> x = row.numbers(1);
    const std::vector<double> y = row.numbers(2);
    ASSERT_EQ(y.size(), x.size()) << row.where;
    ASSERT_TRUE(x.size() >= 2 && x.size() <= 12) << row.where;
    std::uint32_t keep = 0;  // the nodes that hold data
    for (double i : row.numbers(3)) {
      ASSERT_TRUE(i >= 0 && i < static_cast<double>(x.size()) && i == std::floor(i)) << row.where << ": node " << i;
      keep |= 1u << static_cast<int>(i);
    }
    const double at = row.number(4);
    const double expected = row.number(5);
    const int n = static_cast<int>(x.size());
    EXPECT_NEAR(subset_spline_at(x.data(), y.data(), n, keep, at), expected, 1e-14) << name << " at " << at;
    if (keep != (1u << n) - 1) continue;
    EXPECT_NEAR(spline_at(x, y, at), expected, 1e-14) << name << " at " << at;
    // The set-up for many series at once gives each series exactly spline_setup's values.
    std::vector<double> lanes(x.size() * 3);
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t l = 0; l < 3; ++l) lanes[i * 3 + l] = y[i] * static_cast<double>(l + 1);
    std::vector<double> y2_lanes(lanes.size());
    spline_setup_lanes(x.data(), n, lanes.data(), y2_lanes.data(), 3, 3);
    std::vector<double> y2;
    spline_at(x, y, at, &y2);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y2_lanes[i * 3], y2[i]) << name << " node " << i;
  }
}

TEST(Spline, SubsetOfNodes) {
  const std::vector<double> season = {0.31, 0.47, 1.02, 1.13, 0.98, 0.77, 0.61, 0.59, 0.64, 0.7, 0.81, 0.33};
  const double inf = std::numeric_limits<double>::infinity();
  // A node of the subset gives its own value exactly, also beside a value that is not finite.
  std::vector<double> with_inf = season;
  with_inf[4] = inf;
  const std::uint32_t keep = 0xFFFu & ~(1u << 3);
  for (int i : {0, 2, 4, 5, 11})
    EXPECT_EQ(subset_spline_at(months.data(), with_inf.data(), 12, keep, months[static_cast<std::size_t>(i)]),
              with_inf[static_cast<std::size_t>(i)])
        << i;
  // One node: its value. Two nodes: the straight line between them.
  EXPECT_EQ(subset_spline_at(months.data(), season.data(), 12, 1u << 6, 196.0), 0.61);
  EXPECT_NEAR(subset_spline_at(months.data(), season.data(), 12, (1u << 2) | (1u << 9), 181.0),
              1.02 + (181.0 - 74.0) * (0.7 - 1.02) / (288.0 - 74.0), 1e-15);
  // Equal values: that value.
  const std::vector<double> flat(12, 999.0);
  EXPECT_EQ(subset_spline_at(months.data(), flat.data(), 12, keep, 100.5), 999.0);
  const NodeSubset nodes = node_subset(months.data(), 12, keep);
  EXPECT_EQ(nodes.n, 11);
  EXPECT_EQ(nodes.index[3], 4);
  EXPECT_EQ(nodes.x[3], 135.0);
}

// Every node count the seasonal and the wavelength stages meet, with lanes that take the
// secant-slope ends, lanes whose end slope frees an end (first, last or both), lanes holding
// values that are not finite, and a lane count that fills no whole vector: each lane's second
// derivatives are spline_setup's, bit for bit, and the rows between the lanes stay untouched.
TEST(Spline, SetUpForManyLanesGivesEachLaneTheRoutinesValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Lane l's value at node i, for n nodes.
  auto value = [&](int l, int i, int n) {
    switch (l % 7) {
      case 1: return i == 1 ? 1e33 : 0.1 * i;             // steep first interval
      case 2: return i == n - 1 ? 5e33 : 0.3 - 0.01 * i;  // steep last interval
      case 3: return i == 0 ? -1e34 : 1e34;               // both ends steep where n is 2
      case 4: return i == n / 2 ? (l % 2 ? inf : nan) : 0.5;
      default: return std::sin(0.7 * i + 0.3 * l) + 0.01 * l;
    }
  };
  for (int n = 2; n <= 12; ++n) {
    std::vector<double> x;
    for (int i = 0; i < n; ++i) x.push_back(tables::month_mid_days[static_cast<std::size_t>(i)]);
    for (int lanes : {1, 13, 60}) {
      const std::size_t stride = static_cast<std::size_t>(lanes) + 3;
      std::vector<double> y(static_cast<std::size_t>(n) * stride, -7.0);
      std::vector<double> y2(y.size(), -7.0);
      for (int i = 0; i < n; ++i)
        for (int l = 0; l < lanes; ++l)
          y[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(l)] = value(l, i, n);
      spline_setup_lanes(x.data(), n, y.data(), y2.data(), stride, lanes);
      for (int l = 0; l < lanes; ++l) {
        std::vector<double> series;
        for (int i = 0; i < n; ++i) series.push_back(value(l, i, n));
        std::vector<double> expected(static_cast<std::size_t>(n));
        spline_setup(x.data(), series.data(), n, expected.data());
        for (int i = 0; i < n; ++i) {
          const double got = y2[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(l)];
          const double want = expected[static_cast<std::size_t>(i)];
          EXPECT_TRUE((std::isnan(got) && std::isnan(want)) || got == want)
              << n << " nodes, " << lanes << " lanes: lane " << l << " node " << i << ": " << got << " against "
              << want;
        }
      }
      for (int i = 0; i < n; ++i)
        for (std::size_t l = static_cast<std::size_t>(lanes); l < stride; ++l)
          EXPECT_EQ(y2[static_cast<std::size_t>(i) * stride + l], -7.0) << n << " nodes, row " << i;
    }
  }
}

}  // namespace
}  // namespace o3avk::numeric
