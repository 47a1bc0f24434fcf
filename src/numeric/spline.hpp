#pragma once
// Cubic spline through a node series whose end slopes are the secant slopes of the end
// intervals: spline_setup gives the second derivatives, spline_eval the value at one abscissa.

#include <array>
#include <cstddef>
#include <cstdint>

namespace o3avk::numeric {

// 9.9e31 taken at single precision; an end secant slope above it gives that end a zero second
// derivative.
inline constexpr double spline_slope_threshold = static_cast<double>(9.9e31F);

// The most nodes a spline of the tool has: the twelve months.
inline constexpr int max_spline_nodes = 12;

// Nodes x[0 .. n-1], strictly increasing, 2 <= n <= max_spline_nodes; y2 receives the second
// derivatives.
void spline_setup(const double* x, const double* y, int n, double* y2);

// Whether the values y[i * stride], i = 0 .. n-1, are all the same (none of them NaN): a spline
// through them has exactly that value everywhere, which a + b = 1 would not give in double
// arithmetic.
bool all_equal(const double* y, int n, std::size_t stride = 1);

// The spline through (xa, ya) with second derivatives y2a, at x. When every node value is the
// same, that value itself comes back (for any x that is a number), so a marker value passes
// through unchanged.
void spline_eval(const double* xa, const double* ya, const double* y2a, int n, double x, double& y);

// spline_eval's part that depends only on the nodes and the abscissa: the interval found by
// bisection, its width h and the weights a, b, a^3 - a and b^3 - b. Plain data without default
// values, so that an array of points for a measurement costs nothing until it is filled.
struct SplinePoint {
  int klo;
  int khi;
  double h, a, b, a3, b3;
};
inline SplinePoint spline_point(const double* xa, int n, double x) {
  SplinePoint s;
  s.klo = 0;
  s.khi = n - 1;
  while (s.khi - s.klo > 1) {
    const int k = (s.khi + s.klo) / 2;
    if (xa[k] > x) {
      s.khi = k;
    } else {
      s.klo = k;
    }
  }
  s.h = xa[s.khi] - xa[s.klo];
  s.a = (xa[s.khi] - x) / s.h;
  s.b = (x - xa[s.klo]) / s.h;
  s.a3 = s.a * s.a * s.a - s.a;
  s.b3 = s.b * s.b * s.b - s.b;
  return s;
}

// spline_eval's value from the interval's end values and second derivatives.
inline double spline_value(const SplinePoint& s, double ylo, double yhi, double y2lo, double y2hi) {
  return (s.a * ylo + s.b * yhi) + (s.a3 * y2lo + s.b3 * y2hi) * s.h * s.h / 6.0;
}

// The nodes of a series that hold data: node i of x[0 .. n-1] where bit i of `keep` is set, in
// order (n <= 12).
struct NodeSubset {
  int n = 0;
  std::array<int, 12> index{};  // the node's place in the whole series
  std::array<double, 12> x{};
};
NodeSubset node_subset(const double* x, int n, std::uint32_t keep);

// Where x stands among the nodes xs[0 .. n-1] of a subset: its spline point, and the node it
// equals (-1 for none; a single node counts as equal).
struct SubsetPoint {
  SplinePoint at;
  int node;
};
SubsetPoint subset_point(const double* xs, int n, double x);

// The value of a spline at a point, from the nodes' values y[i * stride] and second derivatives
// y2[i * stride]: a node's own value where the point is on a node (subsets only), the common
// value when all the values are `equal`, otherwise the cubic of the point's interval. Every
// spline value of the tool comes from here.
inline double spline_at_point(const SubsetPoint& p, const double* y, const double* y2, std::size_t stride, bool equal) {
  if (p.node >= 0) return y[static_cast<std::size_t>(p.node) * stride];
  if (equal) return y[0];
  const std::size_t lo = static_cast<std::size_t>(p.at.klo) * stride;
  const std::size_t hi = static_cast<std::size_t>(p.at.khi) * stride;
  return spline_value(p.at, y[lo], y[hi], y2[lo], y2[hi]);
}

// The spline through the nodes of (x, y) kept by `keep`, set up over those nodes alone: their
// values and second derivatives, ready to be evaluated at any abscissa.
struct SubsetSpline {
  NodeSubset nodes;
  std::array<double, 12> y{};
  std::array<double, 12> y2{};
};
SubsetSpline subset_spline(const double* x, const double* y, int n, std::uint32_t keep);
// Its value at `at` (which must lie within its nodes), as spline_at_point gives it; NaN where it
// keeps no node.
double subset_spline_value(const SubsetSpline& s, double at);
// The two at once.
double subset_spline_at(const double* x, const double* y, int n, std::uint32_t keep, double at);

// spline_setup for `lanes` series that share the nodes x (2 <= n <= 12): value i of series l at
// y[i * stride + l], its second derivative to y2[i * stride + l] (y and y2 do not overlap). Each
// series gets exactly what spline_setup gives it; the terms that depend on the nodes alone are
// computed once for all.
void spline_setup_lanes(const double* x, int n, const double* y, double* y2, std::size_t stride, int lanes);

}  // namespace o3avk::numeric
