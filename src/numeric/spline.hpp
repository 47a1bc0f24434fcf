#pragma once
// Cubic spline through a node series whose end slopes are the secant slopes of the end
// intervals: spline_setup gives the second derivatives, spline_eval the value at one abscissa.

namespace o3avk::numeric {

// 9.9e31 taken at single precision; an end secant slope above it gives that end a zero second
// derivative.
inline constexpr double spline_slope_threshold = static_cast<double>(9.9e31F);

// Nodes x[0 .. n-1], strictly increasing, n >= 2. `work` is scratch of n values; y2 receives
// the second derivatives.
void spline_setup(const double* x, const double* y, int n, double* work, double* y2);

// The spline through (xa, ya) with second derivatives y2a, at x. When every node value is the
// same, that value itself comes back (for any x that is a number), so a marker value passes
// through unchanged.
void spline_eval(const double* xa, const double* ya, const double* y2a, int n, double x, double& y);

}  // namespace o3avk::numeric
