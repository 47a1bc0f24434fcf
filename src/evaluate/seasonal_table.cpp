#include "evaluate/seasonal_table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "evaluate/layer_loops.hpp"

namespace o3avk::evaluate {

namespace {

using tables::n_layers;
using tables::n_month;

// An upper bound of |value| of a spline with values y and second derivatives y2 at any abscissa
// within its nodes: within an interval of width h, a + b = 1 with a, b in [0, 1], and
// |a^3 - a|, |b^3 - b| <= 2 / (3 sqrt 3) < 0.385, so the cubic's term adds at most
// 2 0.385 max|y2| h^2 / 6, widened by the margin for rounding.
double spline_bound(double largest, double largest_y2, double widest) {
  return (largest + 2 * 0.385 * largest_y2 * widest * widest / 6.0) * SeasonalTable::rounding_margin;
}

}  // namespace

SeasonNodes::SeasonNodes(const site::SiteTables& site, MarkerRules rules) {
  std::vector<std::uint32_t> kept;
  for (int c = 0; c < tables::n_column; ++c)
    for (int w = 0; w < tables::n_wavelength; ++w)
      for (int a = 0; a < tables::n_albedo; ++a) {
        const int g = group_index(a, w, c);
        const std::uint32_t marked = marked_months(site.marked.data(), a, w, c, rules);
        const std::uint32_t keep = all_months & ~marked;
        marked_[static_cast<std::size_t>(g)] = marked;
        auto found = std::find(kept.begin(), kept.end(), keep);
        if (found == kept.end()) {
          kept.push_back(keep);
          sets_.push_back(numeric::node_subset(tables::month_mid_days.data(), n_month, keep));
          found = kept.end() - 1;
        }
        set_of_[static_cast<std::size_t>(g)] = static_cast<int>(found - kept.begin());
      }
}

void SeasonNodes::place(double reduced_day, numeric::SubsetPoint* points) const {
  for (std::size_t s = 0; s < sets_.size(); ++s) {
    const numeric::NodeSubset& nodes = sets_[s];
    if (nodes.n == n_month) {
      // The twelve-month spline as it stands: no rule for a day on a node.
      points[s].node = -1;
      points[s].at = numeric::spline_point(nodes.x.data(), n_month, reduced_day);
    } else if (nodes.n > 0) {
      points[s] = numeric::subset_point(nodes.x.data(), nodes.n, reduced_day);
    }
  }
}

SeasonalTable::SeasonalTable(const std::vector<double>& table, const SeasonNodes& nodes)
    : y_(2 * second_derivatives), series_(n_series_groups * n_layers) {
  constexpr std::size_t stride = node_stride;
  for (int c = 0; c < tables::n_column; ++c)
    for (int w = 0; w < tables::n_wavelength; ++w)
      for (int a = 0; a < tables::n_albedo; ++a) {
        const int g = group_index(a, w, c);
        base_[static_cast<std::size_t>(g)] = tables::value_index(0, a, w, 0, c);
        const numeric::NodeSubset& set = nodes.set(nodes.set_of(g));
        for (int i = 0; i < set.n; ++i)
          std::copy_n(&table[tables::value_index(0, a, w, set.index[static_cast<std::size_t>(i)], c)], n_layers,
                      &y_[row(g, i)]);
        if (set.n >= 2) numeric::spline_setup_lanes(set.x.data(), set.n, &y_[row(g, 0)], &y_[second_derivatives + row(g, 0)], stride, n_layers);
        describe(g, set);
      }
  for (int c = 0; c < tables::n_column; ++c)
    for (int w = 0; w < tables::n_wavelength; ++w) {
      const int g0 = group_index(0, w, c);
      const int g1 = group_index(1, w, c);
      const int s = nodes.set_of(g0);
      pair_alike_[static_cast<std::size_t>(g0)] = s == nodes.set_of(g1) && nodes.set(s).n >= 2 &&
                                                  !any_flat_[static_cast<std::size_t>(g0)] &&
                                                  !any_flat_[static_cast<std::size_t>(g1)];
    }
}

void SeasonalTable::describe(int group, const numeric::NodeSubset& set) {
  double widest = 0.0;
  for (std::size_t i = 1; i < static_cast<std::size_t>(set.n); ++i) widest = std::max(widest, set.x[i] - set.x[i - 1]);
  std::array<double, n_layers> largest{};
  std::array<double, n_layers> largest_y2{};
  std::array<bool, n_layers> finite;
  finite.fill(true);
  for (int i = 0; i < set.n; ++i) {
    const double* y = &y_[row(group, i)];
    const double* y2 = &y_[second_derivatives + row(group, i)];
    for (std::size_t j = 0; j < n_layers; ++j) {
      finite[j] = finite[j] && std::isfinite(y[j]) && std::isfinite(y2[j]);
      largest[j] = std::max(largest[j], std::fabs(y[j]));
      largest_y2[j] = std::max(largest_y2[j], std::fabs(y2[j]));
    }
  }
  for (std::size_t j = 0; j < n_layers; ++j) {
    Series& series = series_[index(group, static_cast<int>(j))];
    series.flat = set.n > 0 && numeric::all_equal(&y_[row(group, 0) + j], set.n, node_stride);
    series.bound = finite[j] ? spline_bound(largest[j], largest_y2[j], widest) : std::numeric_limits<double>::infinity();
    any_flat_[static_cast<std::size_t>(group)] = any_flat_[static_cast<std::size_t>(group)] || series.flat;
  }
}

double SeasonalTable::value(const numeric::SubsetPoint& point, int group, int j) const {
  constexpr std::size_t stride = node_stride;
  return numeric::spline_at_point(point, &y_[row(group, 0) + static_cast<std::size_t>(j)], &y_[second_derivatives + row(group, 0) + static_cast<std::size_t>(j)], stride,
                                  series_[index(group, j)].flat);
}

void SeasonalTable::layers(const numeric::SubsetPoint& point, int group, double* out) const {
  if (point.node >= 0) {
    std::copy_n(&y_[row(group, point.node)], n_layers, out);
    return;
  }
  const std::size_t lo = row(group, point.at.klo);
  const std::size_t hi = row(group, point.at.khi);
  spline_values(point.at, &y_[lo], &y_[hi], &y_[second_derivatives + lo], &y_[second_derivatives + hi], out);
  // A series whose values are all the same has exactly that value on every day.
  if (!any_flat_[static_cast<std::size_t>(group)]) return;
  for (int j = 0; j < n_layers; ++j)
    if (series_[index(group, j)].flat) out[j] = y_[row(group, 0) + static_cast<std::size_t>(j)];
}

}  // namespace o3avk::evaluate
