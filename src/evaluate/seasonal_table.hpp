#pragma once
// The seasonal stage of the fast evaluation. A series' second derivatives do not depend on the
// day, so each series is set up once per run over the months its spline runs through; a
// measurement then only places its day among those months and evaluates.

#include <array>
#include <cstdint>
#include <vector>

#include "evaluate/layer_loops.hpp"
#include "evaluate/stages.hpp"
#include "numeric/spline.hpp"
#include "site/site_tables.hpp"
#include "tables/band_table.hpp"

namespace o3avk::evaluate {

// A measurement's day for the seasonal stage: the day itself, and its point among the nodes of
// every node set.
struct SeasonDay {
  double reduced = 0.0;
  std::array<numeric::SubsetPoint, n_series_groups> points;  // by node set
};

// The months that each series group's spline runs through: all twelve, or under the mended
// rules those that are not marked in any of its layers. Groups with the same months share a node
// set, so that a measurement places its day among each set's nodes once. A series whose own
// marked cells leave out more months than its group's (a cell without a kernel) keeps months of
// its own.
class SeasonNodes {
 public:
  SeasonNodes(const site::SiteTables& site, site::MarkerRules rules);

  // The months marked in every layer of a group, and in series (group, j).
  std::uint32_t marked(int group) const { return marked_[static_cast<std::size_t>(group)]; }
  std::uint32_t marked(int group, int j) const { return series_marked_[series(group, j)]; }
  // Whether series (group, j) leaves out months of its own.
  bool own_months(int group, int j) const { return marked(group, j) != marked(group); }
  int set_of(int group) const { return set_of_[static_cast<std::size_t>(group)]; }
  const numeric::NodeSubset& set(int s) const { return sets_[static_cast<std::size_t>(s)]; }

  // The day's point among the nodes of every set, into day.points[set]. All twelve months take
  // the plain spline point; a subset's point also knows the node the day is on.
  void place(double reduced_day, SeasonDay& day) const;

 private:
  static std::size_t series(int group, int j) {
    return static_cast<std::size_t>(group) * tables::n_layers + static_cast<std::size_t>(j);
  }
  std::array<std::uint32_t, n_series_groups> marked_{};
  std::array<std::uint32_t, n_series_groups * tables::n_layers> series_marked_{};
  std::array<int, n_series_groups> set_of_{};
  std::vector<numeric::NodeSubset> sets_;
};

// One site table's series (kernel or profile) set up over their groups' node sets: values and
// second derivatives node by node, with the 60 layers of a group side by side. A series with
// months of its own is set up on its own besides.
class SeasonalTable {
 public:
  // `nodes` must outlive the table.
  SeasonalTable(const std::vector<double>& table, const SeasonNodes& nodes);

  // The seasonal value of layer j of a group, and of all its layers, on the day.
  double value(const SeasonDay& day, int group, int j) const;
  void layers(const SeasonDay& day, int group, double* out) const;
  // The albedo stage's straight line between the layers of the groups at albedo nodes 0 and 1.
  // Inline: the measurement loop's most frequent call.
  void albedo_line_layers(const SeasonDay& day, int group0, int group1, double albedo, double* out) const {
    const numeric::SubsetPoint& point0 = point(day, group0);
    const numeric::SubsetPoint& point1 = point(day, group1);
    if (point0.node < 0 && point1.node < 0 && plain_[static_cast<std::size_t>(group0)] &&
        plain_[static_cast<std::size_t>(group1)]) {
      const std::size_t first0 = row(group0, 0);
      const std::size_t first1 = row(group1, 0);
      seasonal_albedo_line(point0.at, &y_[first0], &y_[second_derivatives + first0], point1.at, &y_[first1],
                           &y_[second_derivatives + first1], node_stride, albedo, out);
      return;
    }
    double p[tables::n_layers];
    double q[tables::n_layers];
    layers(day, group0, p);
    layers(day, group1, q);
    albedo_line(albedo, p, q, out);
  }

  // The rows of the groups at albedo nodes 0 and 1 of one column and wavelength node around a
  // day, where on that day both take the cubic of the same interval in every layer (the same
  // node set, the point between nodes, no series of one value, none with months of its own);
  // false where they do not.
  bool albedo_pair(const SeasonDay& day, int group0, AlbedoPairRows& rows) const {
    const numeric::SubsetPoint& at = point(day, group0);
    if (at.node >= 0 || !pair_alike_[static_cast<std::size_t>(group0)]) return false;
    rows.at = at.at;
    rows.lo = &y_[row(group0, at.at.klo)];
    rows.hi = &y_[row(group0, at.at.khi)];
    return true;
  }

  // What decides a kernel's validity once per run: whether series (group, j) has the same value
  // at every node, that first value, and a bound of |value| over every day on which the series
  // holds values (infinite where a value is not finite).
  bool flat(int group, int j) const { return series_[index(group, j)].flat; }
  double first(int group, int j) const { return series_[index(group, j)].first; }
  double bound(int group, int j) const { return series_[index(group, j)].bound; }
  // The factor by which a bound, or a sum of bounds, is widened to cover the rounding of the
  // evaluation it bounds.
  static constexpr double rounding_margin = 1 + 1e-9;

 private:
  // The site tables' own layout, (j, a, w, i, c) with node i of the group's set in place of the
  // month: the albedo stage reads the two albedo nodes' rows side by side.
  static constexpr std::size_t node_stride = tables::n_layers * tables::n_albedo * tables::n_wavelength;
  std::size_t row(int group, int node) const {
    return base_[static_cast<std::size_t>(group)] + static_cast<std::size_t>(node) * node_stride;
  }
  static std::size_t index(int group, int j) {
    return static_cast<std::size_t>(group) * tables::n_layers + static_cast<std::size_t>(j);
  }
  const numeric::SubsetPoint& point(const SeasonDay& day, int group) const {
    return day.points[static_cast<std::size_t>(nodes_.set_of(group))];
  }
  struct Series {
    bool flat = false;
    double first = 0.0;
    double bound = 0.0;
    int own = -1;  // the series' own spline in own_, or -1 where it takes its group's months
  };

  // A series with values y[i * stride] and second derivatives y2[i * stride] at the nodes of
  // `set`: whether they are all the same, the first, and the bound of its spline.
  static Series described(const numeric::NodeSubset& set, const double* y, const double* y2, std::size_t stride);
  // Each series of a group described, and whether the group is plain as far as they go.
  void describe(int group, const numeric::NodeSubset& set);

  const SeasonNodes& nodes_;
  std::array<std::size_t, n_series_groups> base_{};  // row(group, 0)
  std::vector<double> y_;                   // the values, then from second_derivatives on their second derivatives
  std::vector<Series> series_;              // (j, group)
  std::vector<numeric::SubsetSpline> own_;  // the series with months of their own
  // Groups whose every layer takes the group's months and none of which has one value: the
  // cubic of the day's interval holds for all their layers alike.
  std::array<bool, n_series_groups> plain_{};
  // By the group at albedo node 0: whether it and the group at albedo node 1 beside it are plain
  // and share their node set of two or more nodes.
  std::array<bool, n_series_groups> pair_alike_{};
};

}  // namespace o3avk::evaluate
