#include "numeric/spline.hpp"

#include <cmath>

#include "numeric/vector_clones.hpp"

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
  SubsetPoint point{};
  point.node = -1;
  if (!all_equal) point.at = spline_point(xa, n, x);
  y = spline_at_point(point, ya, y2a, 1, all_equal);
}

NodeSubset node_subset(const double* x, int n, std::uint32_t keep) {
  NodeSubset s;
  for (int i = 0; i < n; ++i)
    if (keep & (1u << i)) {
      s.index[static_cast<std::size_t>(s.n)] = i;
      s.x[static_cast<std::size_t>(s.n)] = x[i];
      ++s.n;
    }
  return s;
}

SubsetPoint subset_point(const double* xs, int n, double x) {
  SubsetPoint p{};
  p.node = -1;
  if (n == 1) {
    p.node = 0;
    return p;
  }
  for (int i = 0; i < n; ++i)
    if (xs[i] == x) p.node = i;
  if (p.node < 0) p.at = spline_point(xs, n, x);
  return p;
}

double subset_spline_at(const double* x, const double* y, int n, std::uint32_t keep, double at) {
  const NodeSubset nodes = node_subset(x, n, keep);
  double ys[12];
  double y2[12] = {};
  double work[12];
  bool equal = !std::isnan(at);
  for (int i = 0; i < nodes.n; ++i) {
    ys[i] = y[nodes.index[static_cast<std::size_t>(i)]];
    equal = equal && ys[i] == ys[0];
  }
  if (nodes.n >= 2) spline_setup(nodes.x.data(), ys, nodes.n, work, y2);
  return spline_at_point(subset_point(nodes.x.data(), nodes.n, at), ys, y2, 1, equal);
}

O3AVK_VECTOR_CLONES
void spline_setup_lanes(const double* x, int n, const double* y, double* y2, std::size_t stride, int lanes) {
  constexpr int max_nodes = 12;
  constexpr int max_lanes = 64;
  // The forward sweep's y2, sig and p depend on the nodes alone (with the secant-slope start).
  double sig[max_nodes] = {};
  double p[max_nodes] = {};
  double y2f[max_nodes] = {};
  y2f[0] = -0.5;
  for (int i = 1; i < n - 1; ++i) {
    sig[i] = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    p[i] = sig[i] * y2f[i - 1] + 2.0;
    y2f[i] = (sig[i] - 1.0) / p[i];
  }
  const double first_factor = 3.0 / (x[1] - x[0]);
  const double last_factor = 3.0 / (x[n - 1] - x[n - 2]);
  const double end_denominator = 0.5 * y2f[n - 2] + 1.0;

  double slope[max_nodes][max_lanes];  // secant slope of each interval
  double work[max_nodes][max_lanes];
  for (int i = 0; i < n - 1; ++i)
    for (int l = 0; l < lanes; ++l) slope[i][l] = (y[(i + 1) * stride + l] - y[i * stride + l]) / (x[i + 1] - x[i]);
  for (int l = 0; l < lanes; ++l) work[0][l] = first_factor * (slope[0][l] - slope[0][l]);
  for (int i = 1; i < n - 1; ++i)
    for (int l = 0; l < lanes; ++l)
      work[i][l] = (6.0 * (slope[i][l] - slope[i - 1][l]) / (x[i + 1] - x[i - 1]) - sig[i] * work[i - 1][l]) / p[i];
  for (int l = 0; l < lanes; ++l)
    y2[(n - 1) * stride + l] =
        (last_factor * (slope[n - 2][l] - slope[n - 2][l]) - 0.5 * work[n - 2][l]) / end_denominator;
  for (int k = n - 2; k >= 0; --k)
    for (int l = 0; l < lanes; ++l) y2[k * stride + l] = y2f[k] * y2[(k + 1) * stride + l] + work[k][l];

  // An end slope beyond the threshold changes that end's condition: such series take the
  // routine itself.
  for (int l = 0; l < lanes; ++l) {
    if (!(slope[0][l] > spline_slope_threshold || slope[n - 2][l] > spline_slope_threshold)) continue;
    double series[max_nodes];
    double series_y2[max_nodes];
    double scratch[max_nodes];
    for (int i = 0; i < n; ++i) series[i] = y[i * stride + l];
    spline_setup(x, series, n, scratch, series_y2);
    for (int i = 0; i < n; ++i) y2[i * stride + l] = series_y2[i];
  }
}

}  // namespace o3avk::numeric
