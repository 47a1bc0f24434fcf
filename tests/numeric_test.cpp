// interp_bracket and the cubic spline pair at the cases that the stages above rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/interp_bracket.hpp"
#include "numeric/spline.hpp"
#include "tables/nodes.hpp"

namespace o3avk::numeric {
namespace {

struct BracketCase {
  std::vector<double> xa;
  std::vector<double> ya;
  int mode;
  double x;
  double y;
  double param;
};

TEST(InterpBracket, LinearAndExponential) {
  const double k = 1.0 / std::log(2.0);
  const BracketCase cases[] = {
      {{0, 1}, {2, 4}, 2, 0.25, 2.5, 2},   {{0, 1}, {2, 4}, 2, -1, 0, 2},      {{0, 1}, {2, 4}, 2, 3, 8, 2},
      {{0, 1, 2}, {0, 10, 40}, 2, 1, 10, 30}, {{0, 1, 2}, {0, 10, 40}, 2, 2, 40, 30},
      {{0, 1, 2}, {0, 10, 40}, 2, 2.5, 55, 30}, {{0, 1, 2}, {0, 10, 40}, 2, 0, 0, 10},
      {{0, 1}, {8, 4}, 1, 0, 8, k},        {{0, 1}, {8, 4}, 1, 2, 2, k},       {{0, 1}, {5, 5}, 1, 0.3, 5, 0},
      {{0, 1}, {5, 5}, 1, -7, 5, 0},
  };
  for (const auto& c : cases) {
    double y = -1;
    double param = -1;
    interp_bracket(static_cast<int>(c.xa.size()), static_cast<int>(c.xa.size()), c.mode, c.x, c.xa.data(),
                   c.ya.data(), y, param);
    EXPECT_DOUBLE_EQ(y, c.y) << "mode " << c.mode << " x " << c.x;
    EXPECT_DOUBLE_EQ(param, c.param) << "mode " << c.mode << " x " << c.x;
  }
  double y = 0;
  double param = 0;
  const double xa[] = {0, 1};
  const double ya[] = {8, 4};
  interp_bracket(2, 2, 1, 0.5, xa, ya, y, param);
  EXPECT_NEAR(y, 4 * std::sqrt(2.0), 1e-14);
  // Exactly the first node's value at the first node, in both modes.
  const double ya3[] = {0.1, 0.7};
  interp_bracket(2, 2, 1, 0.0, xa, ya3, y, param);
  EXPECT_EQ(y, 0.1);
  interp_bracket(2, 2, 2, 0.0, xa, ya3, y, param);
  EXPECT_EQ(y, 0.1);
}

TEST(InterpBracket, OtherModesWriteNothingAndUnusedNodesAreIgnored) {
  const double xa[10] = {0, 1, 2, 100, -5, 7, 7, 7, 7, 7};
  const double ya[10] = {0, 10, 20, -1e9, 3, 3, 3, 3, 3, 3};
  double y = 123;
  double param = 456;
  interp_bracket(10, 3, 3, 0.5, xa, ya, y, param);
  EXPECT_EQ(y, 123);
  EXPECT_EQ(param, 456);
  interp_bracket(10, 3, 2, 5.0, xa, ya, y, param);  // extrapolates from the interval 1 .. 2
  EXPECT_EQ(y, 50);
  EXPECT_EQ(bracket_index(3, 1.0, xa), 1);  // an inner node opens its interval
  EXPECT_EQ(bracket_index(3, 2.0, xa), 1);  // the last node takes the last interval
  EXPECT_EQ(bracket_index(3, -1.0, xa), 0);
}

double spline_at(const std::vector<double>& x, const std::vector<double>& y, double at, std::vector<double>* y2_out = nullptr) {
  const int n = static_cast<int>(x.size());
  std::vector<double> work(x.size());
  std::vector<double> y2(x.size());
  spline_setup(x.data(), y.data(), n, work.data(), y2.data());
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

}  // namespace
}  // namespace o3avk::numeric
