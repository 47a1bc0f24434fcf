// interp_bracket, linear and exponential, and the nodes around an abscissa, at the cases that the
// stages above rely on.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/interp_bracket.hpp"

namespace o3avk::numeric {
namespace {

struct BracketCase {
  std::vector<double> xa;
  std::vector<double> ya;
  InterpMode mode;
  double x;
  double y;
  double param;
};

TEST(InterpBracket, LinearAndExponential) {
  const double k = 1.0 / std::log(2.0);
  constexpr InterpMode lin = InterpMode::linear;
  constexpr InterpMode expo = InterpMode::exponential;
  const BracketCase cases[] = {
      {{0, 1}, {2, 4}, lin, 0.25, 2.5, 2},
      {{0, 1}, {2, 4}, lin, -1, 0, 2},
      {{0, 1}, {2, 4}, lin, 3, 8, 2},
      {{0, 1, 2}, {0, 10, 40}, lin, 1, 10, 30},
      {{0, 1, 2}, {0, 10, 40}, lin, 2, 40, 30},
      {{0, 1, 2}, {0, 10, 40}, lin, 2.5, 55, 30},
      {{0, 1, 2}, {0, 10, 40}, lin, 0, 0, 10},
      {{0, 1}, {8, 4}, expo, 0, 8, k},
      {{0, 1}, {8, 4}, expo, 2, 2, k},
      {{0, 1}, {5, 5}, expo, 0.3, 5, 0},
      {{0, 1}, {5, 5}, expo, -7, 5, 0},
      // Exponential over more nodes: the inner interval that holds x, and the first one below it.
      {{0, 1, 2}, {8, 4, 1}, expo, 1.5, 2, k / 2},
      {{0, 1, 2}, {8, 4, 1}, expo, -1, 16, k},
  };
  for (const auto& c : cases) {
    double y = -1;
    double param = -1;
    interp_bracket(static_cast<int>(c.xa.size()), c.mode, c.x, c.xa.data(), c.ya.data(), y, param);
    const char* mode = c.mode == lin ? "linear" : "exponential";
    EXPECT_DOUBLE_EQ(y, c.y) << mode << " x " << c.x;
    EXPECT_DOUBLE_EQ(param, c.param) << mode << " x " << c.x;
  }
  double y = 0;
  double param = 0;
  const double xa[] = {0, 1};
  const double ya[] = {8, 4};
  interp_bracket(2, InterpMode::exponential, 0.5, xa, ya, y, param);
  EXPECT_NEAR(y, 4 * std::sqrt(2.0), 1e-14);
  // Exactly the first node's value at the first node, in both modes.
  const double ya3[] = {0.1, 0.7};
  interp_bracket(2, InterpMode::exponential, 0.0, xa, ya3, y, param);
  EXPECT_EQ(y, 0.1);
  interp_bracket(2, InterpMode::linear, 0.0, xa, ya3, y, param);
  EXPECT_EQ(y, 0.1);
}

TEST(InterpBracket, OtherModesWriteNothingAndUnusedNodesAreIgnored) {
  const double xa[10] = {0, 1, 2, 100, -5, 7, 7, 7, 7, 7};
  const double ya[10] = {0, 10, 20, -1e9, 3, 3, 3, 3, 3, 3};
  double y = 123;
  double param = 456;
  interp_bracket(3, static_cast<InterpMode>(3), 0.5, xa, ya, y, param);
  EXPECT_EQ(y, 123);
  EXPECT_EQ(param, 456);
  interp_bracket(3, InterpMode::linear, 5.0, xa, ya, y, param);  // extrapolates from the interval 1 .. 2
  EXPECT_EQ(y, 50);
  EXPECT_EQ(bracket_index(3, 1.0, xa), 1);  // an inner node opens its interval
  EXPECT_EQ(bracket_index(3, 2.0, xa), 1);  // the last node takes the last interval
  EXPECT_EQ(bracket_index(3, -1.0, xa), 0);
}

TEST(NodeBracket, NodesAroundAnAbscissa) {
  const double x[] = {15, 46, 74};
  const struct {
    double at;
    int lo, hi;
  } cases[] = {{15, 0, 0}, {20, 0, 1},  {46, 1, 1},  {73.9, 1, 2},
               {74, 2, 2}, {14, -1, 0}, {75, 2, -1}, {std::numeric_limits<double>::quiet_NaN(), -1, -1}};
  for (const auto& c : cases) {
    const NodeBracket b = node_bracket(x, 3, c.at);
    EXPECT_EQ(b.lo, c.lo) << c.at;
    EXPECT_EQ(b.hi, c.hi) << c.at;
  }
}

}  // namespace
}  // namespace o3avk::numeric
