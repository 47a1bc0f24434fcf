/*
 * Scans the nodes linearly for an interval, then evaluates a line or an exponential from its left
 * node; node_bracket searches on its own and does not feed the interpolation.
 */
#include "numeric/interp_bracket.hpp"

#include <cmath>

#include "numeric/line.hpp"

namespace o3avk::numeric {

int bracket_index(int n_used, double x, const double* xa) {
  // An abscissa that matches no interval (NaN) takes the first one; its result is NaN anyway.
  int j = 0;
  if (x < xa[0] || x > xa[n_used - 1]) {
    j = x > xa[n_used - 1] ? n_used - 2 : 0;
  } else {
    for (int i = 0; i < n_used - 1; ++i)
      if (xa[i] <= x && x < xa[i + 1]) j = i;
    // The loop's intervals are half-open, so the last node matches none and would otherwise leave
    // j at 0.
    if (x == xa[n_used - 1]) j = n_used - 2;
  }
  return j;
}

NodeBracket node_bracket(const double* xa, int n, double x) {
  NodeBracket b;
  for (int i = 0; i < n; ++i) {
    if (xa[i] <= x) b.lo = i;
    // The mirrored index runs downwards, so the last write is the smallest match: nodes 0, 1, 3
    // with x = 2 give lo 1, hi 2.
    if (xa[n - 1 - i] >= x) b.hi = n - 1 - i;
  }
  return b;
}

void interp_bracket(int n_used, InterpMode mode, double x, const double* xa, const double* ya, double& y,
                    double& interval_param) {
  const int j = bracket_index(n_used, x, xa);
  if (mode == InterpMode::linear) {
    interval_param = line_slope(ya[j], ya[j + 1], xa[j + 1] - xa[j]);
    y = line_value(x - xa[j], interval_param, ya[j]);
  } else if (mode == InterpMode::exponential) {
    // Catches two zeros too, whose ratio would be NaN.
    if (ya[j + 1] == ya[j]) {
      interval_param = 0.0;
      y = ya[j];
      return;
    }
    const double r = ya[j + 1] / ya[j];
    const double l = std::log(r);
    // Positive where values fall: 4 to 1 over width 2 gives about 1.44, and 2 at the midpoint.
    interval_param = -(xa[j + 1] - xa[j]) / l;
    y = std::exp(-(x - xa[j]) / interval_param) * ya[j];
  }
}

}  // namespace o3avk::numeric
