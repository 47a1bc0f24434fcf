/*
 * Prepares the seasonal splines once per run, so that a measurement only has to locate its day and
 * evaluate cubics. SeasonNodes decides which months each group's spline runs through and lets
 * groups with equal months share one node set. SeasonalTable then copies a site table's values at
 * those months, sets up second derivatives for a group's layers together, and gives series with
 * extra marked months a spline of their own. For a measurement, place() must fill the SeasonDay
 * first, since value() and layers() read the day's points from it. The flags found at construction
 * choose between the shared cubic and the per-layer path.
 */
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
  // With largest 2, largest_y2 0.006 and widest 10, the cubic's term is 2 * 0.385 * 0.006 * 100 /
  // 6 = 0.077, so the bound is 2.077 times the margin.
  return (largest + 2 * 0.385 * largest_y2 * widest * widest / 6.0) * SeasonalTable::rounding_margin;
}

}  // namespace

SeasonalTable::Series SeasonalTable::described(const numeric::NodeSubset& set, const double* y, const double* y2,
                                               std::size_t stride) {
  Series series;
  series.flat = set.n > 0 && numeric::all_equal(y, set.n, stride);
  series.first = y[0];
  // Stays 0 for a single node, where the bound is then just the value's size times the margin.
  double widest = 0.0;
  for (std::size_t i = 1; i < static_cast<std::size_t>(set.n); ++i) widest = std::max(widest, set.x[i] - set.x[i - 1]);
  double largest = 0.0;
  double largest_y2 = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(set.n); ++i) {
    const double v = y[i * stride];
    const double v2 = y2[i * stride];
    // Tested before the maxima, because std::max(largest, NaN) returns largest and the NaN would
    // vanish from the bound.
    if (!std::isfinite(v) || !std::isfinite(v2)) {
      series.bound = std::numeric_limits<double>::infinity();
      return series;
    }
    largest = std::max(largest, std::fabs(v));
    largest_y2 = std::max(largest_y2, std::fabs(v2));
  }
  series.bound = spline_bound(largest, largest_y2, widest);
  return series;
}

SeasonNodes::SeasonNodes(const site::SiteTables& site, site::MarkerRules rules) {
  std::vector<std::uint32_t> kept;
  for (int c = 0; c < tables::n_column; ++c)
    for (int w = 0; w < tables::n_wavelength; ++w)
      for (int a = 0; a < tables::n_albedo; ++a) {
        const int g = group_index(a, w, c);
        // Starts with each month's bit set and keeps those marked in every layer: with layer masks
        // 0110 and 0010 among otherwise equal 0010 masks, the group drops only 0010, and the 0110
        // layer gets months of its own. Under the legacy rules the masks are 0, so one set of
        // twelve months serves each group.
        std::uint32_t in_every_layer = all_months;
        for (int j = 0; j < n_layers; ++j) {
          const std::uint32_t marked = marked_months(site.marked.data(), j, a, w, c, rules);
          series_marked_[series(g, j)] = marked;
          in_every_layer &= marked;
        }
        const std::uint32_t keep = all_months & ~in_every_layer;
        marked_[static_cast<std::size_t>(g)] = in_every_layer;
        // kept and sets_ grow in step, so a mask's position in kept is its set's index in sets_.
        auto found = std::find(kept.begin(), kept.end(), keep);
        if (found == kept.end()) {
          kept.push_back(keep);
          sets_.push_back(numeric::node_subset(tables::month_mid_days.data(), n_month, keep));
          // Found again from the end, because push_back may have moved the elements and left the
          // old iterator invalid.
          found = kept.end() - 1;
        }
        set_of_[static_cast<std::size_t>(g)] = static_cast<int>(found - kept.begin());
      }
}

void SeasonNodes::place(double reduced_day, SeasonDay& day) const {
  day.reduced = reduced_day;
  for (std::size_t s = 0; s < sets_.size(); ++s) {
    const numeric::NodeSubset& nodes = sets_[s];
    if (nodes.n == n_month) {
      // The twelve-month spline as it stands: no rule for a day on a node.
      day.points[s].node = -1;
      day.points[s].at = numeric::spline_point(nodes.x.data(), n_month, reduced_day);
    } else if (nodes.n > 0) {
      // A set without nodes is passed over and its entry in day.points stays as it was.
      day.points[s] = numeric::subset_point(nodes.x.data(), nodes.n, reduced_day);
    }
  }
}

// y_ starts as zeros and keeps the site table's layout, with node i where month i would be; rows
// past a set's last node stay zero. `nodes` is held by reference.
SeasonalTable::SeasonalTable(const std::vector<double>& table, const SeasonNodes& nodes)
    : nodes_(nodes), y_(2 * second_derivatives), series_(n_series_groups * n_layers) {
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
        // A single node has no interval to set up; its second derivatives keep the zeros that y_
        // was created with.
        if (set.n >= 2)
          numeric::spline_setup_lanes(set.x.data(), set.n, &y_[row(g, 0)], &y_[second_derivatives + row(g, 0)], stride,
                                      n_layers);
        // Must come before the loop below: it overwrites each Series of the group, own index
        // included, and sets plain_, which the loop then corrects for series with months of their
        // own.
        describe(g, set);
        // A series with months of its own is set up over them alone.
        for (int j = 0; j < n_layers; ++j) {
          if (!nodes.own_months(g, j)) continue;
          double months[n_month];
          for (int m = 0; m < n_month; ++m) months[m] = table[tables::value_index(j, a, w, m, c)];
          const numeric::SubsetSpline own =
              numeric::subset_spline(tables::month_mid_days.data(), months, n_month, all_months & ~nodes.marked(g, j));
          Series& series = series_[index(g, j)];
          series = described(own.nodes, own.y.data(), own.y2.data(), 1);
          // Assigned after described(), whose result carries own = -1, and before push_back, so
          // that the size is the index the new spline will get.
          series.own = static_cast<int>(own_.size());
          own_.push_back(own);
          // The group's rows were built over months this layer does not accept, so the group may
          // no longer be evaluated by the shared cubic alone.
          plain_[static_cast<std::size_t>(g)] = false;
        }
      }
  // A second pass, since plain_ must be final for both albedo groups. Only the entry at albedo
  // node 0 is set; the one at node 1 stays false.
  for (int c = 0; c < tables::n_column; ++c)
    for (int w = 0; w < tables::n_wavelength; ++w) {
      const int g0 = group_index(0, w, c);
      const int g1 = group_index(1, w, c);
      const int s = nodes.set_of(g0);
      pair_alike_[static_cast<std::size_t>(g0)] = s == nodes.set_of(g1) && nodes.set(s).n >= 2 &&
                                                  plain_[static_cast<std::size_t>(g0)] &&
                                                  plain_[static_cast<std::size_t>(g1)];
    }
}

void SeasonalTable::describe(int group, const numeric::NodeSubset& set) {
  bool plain = true;
  for (int j = 0; j < n_layers; ++j) {
    Series& series = series_[index(group, j)];
    const double* y = &y_[row(group, 0) + static_cast<std::size_t>(j)];
    series = described(set, y, y + second_derivatives, node_stride);
    plain = plain && !series.flat;
  }
  plain_[static_cast<std::size_t>(group)] = plain;
}

double SeasonalTable::value(const SeasonDay& day, int group, int j) const {
  const Series& series = series_[index(group, j)];
  // The day's stored point belongs to the group's node set, so a series with its own months is
  // evaluated from the reduced day instead.
  if (series.own >= 0) return numeric::subset_spline_value(own_[static_cast<std::size_t>(series.own)], day.reduced);
  const std::size_t first = row(group, 0) + static_cast<std::size_t>(j);
  return numeric::spline_at_point(point(day, group), &y_[first], &y_[second_derivatives + first], node_stride,
                                  series.flat);
}

void SeasonalTable::layers(const SeasonDay& day, int group, double* out) const {
  const numeric::SubsetPoint& at = point(day, group);
  // On a node the stored values are copied as they stand, with no cubic and so no rounding.
  if (at.node >= 0) {
    std::copy_n(&y_[row(group, at.node)], n_layers, out);
  } else {
    const std::size_t lo = row(group, at.at.klo);
    const std::size_t hi = row(group, at.at.khi);
    spline_values(at.at, &y_[lo], &y_[hi], &y_[second_derivatives + lo], &y_[second_derivatives + hi], out);
  }
  if (plain_[static_cast<std::size_t>(group)]) return;
  // A series whose values are all the same has exactly that value on every day; a series with
  // months of its own takes its own spline.
  for (int j = 0; j < n_layers; ++j) {
    const Series& series = series_[index(group, j)];
    // Between nodes, a y + b y may round away from y, so a flat series is redone by value(); on a
    // node the copy above is already exact.
    if (series.own >= 0 || (series.flat && at.node < 0)) out[j] = value(day, group, j);
  }
}

}  // namespace o3avk::evaluate
