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

namespace {

// spline_setup_lanes for n nodes, a number known when compiled: the loops over the nodes unroll,
// so that a lane's slopes and sweep stay in registers, and one loop runs over the lanes at the
// processor's vector width. Each lane's operations are those of the loops over the nodes in
// spline_setup, in the same order.
template <int n>
inline __attribute__((always_inline)) void setup_lanes(const double* x, const double* __restrict y,
                                                       double* __restrict y2, std::size_t stride, int lanes) {
  // The forward sweep's y2, sig and p depend on the nodes alone (with the secant-slope start).
  double width[n - 1];
  double span[n] = {};
  double sig[n] = {};
  double p[n] = {};
  double y2f[n] = {};
  for (int i = 0; i < n - 1; ++i) width[i] = x[i + 1] - x[i];
  y2f[0] = -0.5;
  for (int i = 1; i < n - 1; ++i) {
    span[i] = x[i + 1] - x[i - 1];
    sig[i] = (x[i] - x[i - 1]) / span[i];
    p[i] = sig[i] * y2f[i - 1] + 2.0;
    y2f[i] = (sig[i] - 1.0) / p[i];
  }
  const double first_factor = 3.0 / (x[1] - x[0]);
  const double last_factor = 3.0 / (x[n - 1] - x[n - 2]);
  const double end_denominator = 0.5 * y2f[n - 2] + 1.0;

  std::uint64_t steep = 0;  // some lane's end slope beyond the threshold
  for (int l = 0; l < lanes; ++l) {
    double slope[n - 1];  // secant slope of each interval
    double work[n - 1];
#pragma GCC unroll 12
    for (int i = 0; i < n - 1; ++i) slope[i] = (y[(i + 1) * stride + l] - y[i * stride + l]) / width[i];
    work[0] = first_factor * (slope[0] - slope[0]);
#pragma GCC unroll 12
    for (int i = 1; i < n - 1; ++i) work[i] = (6.0 * (slope[i] - slope[i - 1]) / span[i] - sig[i] * work[i - 1]) / p[i];
    double next = (last_factor * (slope[n - 2] - slope[n - 2]) - 0.5 * work[n - 2]) / end_denominator;
    y2[(n - 1) * stride + l] = next;
#pragma GCC unroll 12
    for (int k = n - 2; k >= 0; --k) {
      next = y2f[k] * next + work[k];
      y2[k * stride + l] = next;
    }
    steep |= static_cast<std::uint64_t>(slope[0] > spline_slope_threshold) |
             static_cast<std::uint64_t>(slope[n - 2] > spline_slope_threshold);
  }
  if (steep == 0) return;

  // An end slope beyond the threshold changes that end's condition: such series take the
  // routine itself.
  for (int l = 0; l < lanes; ++l) {
    double series[n];
    double series_y2[n];
    double scratch[n];
    for (int i = 0; i < n; ++i) series[i] = y[i * stride + l];
    if (!((series[1] - series[0]) / width[0] > spline_slope_threshold ||
          (series[n - 1] - series[n - 2]) / width[n - 2] > spline_slope_threshold))
      continue;
    spline_setup(x, series, n, scratch, series_y2);
    for (int i = 0; i < n; ++i) y2[i * stride + l] = series_y2[i];
  }
}

}  // namespace

O3AVK_VECTOR_CLONES
void spline_setup_lanes(const double* x, int n, const double* y, double* y2, std::size_t stride, int lanes) {
  switch (n) {
    case 2: return setup_lanes<2>(x, y, y2, stride, lanes);
    case 3: return setup_lanes<3>(x, y, y2, stride, lanes);
    case 4: return setup_lanes<4>(x, y, y2, stride, lanes);
    case 5: return setup_lanes<5>(x, y, y2, stride, lanes);
    case 6: return setup_lanes<6>(x, y, y2, stride, lanes);
    case 7: return setup_lanes<7>(x, y, y2, stride, lanes);
    case 8: return setup_lanes<8>(x, y, y2, stride, lanes);
    case 9: return setup_lanes<9>(x, y, y2, stride, lanes);
    case 10: return setup_lanes<10>(x, y, y2, stride, lanes);
    case 11: return setup_lanes<11>(x, y, y2, stride, lanes);
    case 12: return setup_lanes<12>(x, y, y2, stride, lanes);
    default: return;
  }
}

}  // namespace o3avk::numeric
