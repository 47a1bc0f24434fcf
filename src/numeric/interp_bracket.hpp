#pragma once
// Linear or exponential interpolation between the two nodes that bracket an abscissa. Outside
// the nodes the first or the last interval is extended; nothing is clamped.

namespace o3avk::numeric {

enum class InterpMode : int {
  exponential,  // interval_param is the e-folding length, 0 when the interval's two values are equal
  linear,       // interval_param is the interval's slope
};

// Nodes xa[0 .. n_used-1], strictly increasing, n_used >= 2, with values ya; y and
// interval_param as the mode says. A value of InterpMode that names no mode writes nothing.
void interp_bracket(int n_used, InterpMode mode, double x, const double* xa, const double* ya, double& y,
                    double& interval_param);

// The left node of the interval that interp_bracket uses for x: the interval that starts at an
// inner node, the last interval for x on or beyond the last node, the first below the first.
int bracket_index(int n_used, double x, const double* xa);

// The nodes around x: lo the last node not above it, hi the first not below it (the same node
// when x is one). -1 where there is none: below the first, beyond the last, or x not a number.
struct NodeBracket {
  int lo = -1;
  int hi = -1;
  bool inside() const { return lo >= 0 && hi >= 0; }
};
NodeBracket node_bracket(const double* xa, int n, double x);

}  // namespace o3avk::numeric
