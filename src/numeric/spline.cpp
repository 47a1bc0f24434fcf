#include "numeric/spline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "numeric/vector_clones.hpp"

namespace o3avk::numeric {

namespace {

// The sweep that sets a spline up, in two parts, so that a set-up for many series with the same
// nodes computes the part that depends on the nodes alone once for all: widths and spans of the
// intervals, and the forward sweep's sig, p and second-derivative factors (the first end's
// condition among them). `Count` is the node count, an int or a number known when compiled.
struct SweepNodes {
  double width[max_spline_nodes - 1];
  double span[max_spline_nodes];
  double sig[max_spline_nodes];
  double p[max_spline_nodes];
  double y2f[max_spline_nodes];
  double first_factor;
  double last_factor;
};

// The nodes a sweep's arrays hold room for.
template <class Count>
struct Capacity {
  static constexpr int value = max_spline_nodes;
};
template <int n>
struct Capacity<std::integral_constant<int, n>> {
  static constexpr int value = n;
};

template <class Count>
inline __attribute__((always_inline)) void sweep_nodes(const double* x, Count count, bool first_free, SweepNodes& s) {
  const int n = static_cast<int>(count);
  for (int i = 0; i < n - 1; ++i) s.width[i] = x[i + 1] - x[i];
  // A free first end has a zero second derivative; otherwise its slope is the secant's.
  s.y2f[0] = first_free ? 0.0 : -0.5;
  for (int i = 1; i < n - 1; ++i) {
    s.span[i] = x[i + 1] - x[i - 1];
    s.sig[i] = (x[i] - x[i - 1]) / s.span[i];
    s.p[i] = s.sig[i] * s.y2f[i - 1] + 2.0;
    s.y2f[i] = (s.sig[i] - 1.0) / s.p[i];
  }
  s.first_factor = 3.0 / (x[1] - x[0]);
  s.last_factor = 3.0 / (x[n - 1] - x[n - 2]);
}

// One series' part: value i at y[i * stride + lane], its second derivative to
// y2[i * stride + lane]. Returns whether an end's secant slope lies beyond the threshold (the
// end would be free), from the same slopes.
template <class Count>
inline __attribute__((always_inline)) bool sweep_series(const SweepNodes& s, Count n, const double* y, double* y2,
                                                        std::size_t stride, std::size_t lane, bool first_free,
                                                        bool last_free) {
  const int m = static_cast<int>(n);         // a constant where the count is one
  double slope[Capacity<Count>::value - 1];  // secant slope of each interval
  double work[Capacity<Count>::value - 1];   // the forward sweep's right-hand sides
  // (where the count is known only when run, every entry is set, for the compiler's sake)
  if constexpr (std::is_same_v<Count, int>) {
    std::fill_n(slope, max_spline_nodes - 1, 0.0);
    std::fill_n(work, max_spline_nodes - 1, 0.0);
  }
#pragma GCC unroll 12
  for (int i = 0; i < m - 1; ++i)
    slope[i] = (y[static_cast<std::size_t>(i + 1) * stride + lane] - y[static_cast<std::size_t>(i) * stride + lane]) /
               s.width[i];
  work[0] = first_free ? 0.0 : s.first_factor * (slope[0] - slope[0]);
#pragma GCC unroll 12
  for (int i = 1; i < m - 1; ++i)
    work[i] = (6.0 * (slope[i] - slope[i - 1]) / s.span[i] - s.sig[i] * work[i - 1]) / s.p[i];
  const double qn = last_free ? 0.0 : 0.5;
  const double un = last_free ? 0.0 : s.last_factor * (slope[m - 2] - slope[m - 2]);
  double next = (un - qn * work[m - 2]) / (qn * s.y2f[m - 2] + 1.0);
  y2[static_cast<std::size_t>(m - 1) * stride + lane] = next;
#pragma GCC unroll 12
  for (int k = m - 2; k >= 0; --k) {
    next = s.y2f[k] * next + work[k];
    y2[static_cast<std::size_t>(k) * stride + lane] = next;
  }
  return (slope[0] > spline_slope_threshold) | (slope[m - 2] > spline_slope_threshold);
}

// An end whose secant slope lies beyond the threshold is free (a zero second derivative).
bool end_free(double y_from, double y_to, double width) { return (y_to - y_from) / width > spline_slope_threshold; }

}  // namespace

void spline_setup(const double* x, const double* y, int n, double* y2) {
  const bool first_free = end_free(y[0], y[1], x[1] - x[0]);
  const bool last_free = end_free(y[n - 2], y[n - 1], x[n - 1] - x[n - 2]);
  SweepNodes nodes;
  sweep_nodes(x, n, first_free, nodes);
  sweep_series(nodes, n, y, y2, 1, 0, first_free, last_free);
}

bool all_equal(const double* y, int n, std::size_t stride) {
  for (int i = 0; i < n; ++i)
    if (!(y[static_cast<std::size_t>(i) * stride] == y[0])) return false;
  return true;
}

void spline_eval(const double* xa, const double* ya, const double* y2a, int n, double x, double& y) {
  // Equal values come back unchanged, where a + b = 1 does not hold exactly in double arithmetic.
  // An abscissa that is not a number gives no value at all.
  const bool equal = !std::isnan(x) && all_equal(ya, n);
  SubsetPoint point{};
  point.node = -1;
  if (!equal) point.at = spline_point(xa, n, x);
  y = spline_at_point(point, ya, y2a, 1, equal);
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

SubsetSpline subset_spline(const double* x, const double* y, int n, std::uint32_t keep) {
  SubsetSpline s;
  s.nodes = node_subset(x, n, keep);
  for (int i = 0; i < s.nodes.n; ++i) s.y[static_cast<std::size_t>(i)] = y[s.nodes.index[static_cast<std::size_t>(i)]];
  if (s.nodes.n >= 2) spline_setup(s.nodes.x.data(), s.y.data(), s.nodes.n, s.y2.data());
  return s;
}

double subset_spline_value(const SubsetSpline& s, double at) {
  if (s.nodes.n == 0) return std::numeric_limits<double>::quiet_NaN();
  return spline_at_point(subset_point(s.nodes.x.data(), s.nodes.n, at), s.y.data(), s.y2.data(), 1,
                         !std::isnan(at) && all_equal(s.y.data(), s.nodes.n));
}

double subset_spline_at(const double* x, const double* y, int n, std::uint32_t keep, double at) {
  return subset_spline_value(subset_spline(x, y, n, keep), at);
}

namespace {

// spline_setup_lanes for n nodes, a number known when compiled: the loops over the nodes unroll,
// so that a lane's slopes and sweep stay in registers, and one loop runs over the lanes at the
// processor's vector width. Each lane takes spline_setup's own sweep.
template <int n>
inline __attribute__((always_inline)) void setup_lanes(const double* x, const double* __restrict y,
                                                       double* __restrict y2, std::size_t stride, int lanes) {
  constexpr std::integral_constant<int, n> count;
  SweepNodes nodes;
  sweep_nodes(x, count, false, nodes);
  std::uint64_t free_end = 0;  // some lane's end slope beyond the threshold
  for (int l = 0; l < lanes; ++l)
    free_end |= static_cast<std::uint64_t>(
        sweep_series(nodes, count, y, y2, stride, static_cast<std::size_t>(l), false, false));
  if (free_end == 0) return;

  // A free end changes the sweep: such series take the routine itself.
  for (int l = 0; l < lanes; ++l) {
    double series[n];
    double series_y2[n];
    for (int i = 0; i < n; ++i) series[i] = y[i * stride + l];
    if (!end_free(series[0], series[1], nodes.width[0]) && !end_free(series[n - 2], series[n - 1], nodes.width[n - 2]))
      continue;
    spline_setup(x, series, n, series_y2);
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
