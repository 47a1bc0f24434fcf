#include "numeric/spline.hpp"

#include <cmath>

namespace o3avk::numeric {

void spline_setup(const double* x, const double* y, int n, double* work, double* y2) {
  const double s_first = (y[1] - y[0]) / (x[1] - x[0]);
  const double s_last = (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
  if (s_first > spline_slope_threshold) {
    y2[0] = 0.0;
    work[0] = 0.0;
  } else {
    y2[0] = -0.5;
    work[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - s_first);
  }
  for (int i = 1; i < n - 1; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    work[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                   (x[i + 1] - x[i - 1]) -
               sig * work[i - 1]) /
              p;
  }
  double qn = 0.0;
  double un = 0.0;
  if (!(s_last > spline_slope_threshold)) {
    qn = 0.5;
    un = (3.0 / (x[n - 1] - x[n - 2])) * (s_last - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
  }
  y2[n - 1] = (un - qn * work[n - 2]) / (qn * y2[n - 2] + 1.0);
  for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + work[k];
}

void spline_eval(const double* xa, const double* ya, const double* y2a, int n, double x, double& y) {
  // Equal values come back unchanged, where a + b = 1 does not hold exactly in double arithmetic.
  // An abscissa that is not a number gives no value at all.
  bool all_equal = !std::isnan(x);
  for (int i = 1; i < n && all_equal; ++i) all_equal = ya[i] == ya[0];
  if (all_equal) {
    y = ya[0];
    return;
  }
  int klo = 0;
  int khi = n - 1;
  while (khi - klo > 1) {
    const int k = (khi + klo) / 2;
    if (xa[k] > x) {
      khi = k;
    } else {
      klo = k;
    }
  }
  const double h = xa[khi] - xa[klo];
  const double a = (xa[khi] - x) / h;
  const double b = (x - xa[klo]) / h;
  y = (a * ya[klo] + b * ya[khi]) + ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) * h * h / 6.0;
}

}  // namespace o3avk::numeric
