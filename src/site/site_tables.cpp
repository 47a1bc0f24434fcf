#include "site/site_tables.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/line.hpp"
#include "site/position.hpp"

namespace o3avk::site {

namespace {

enum class NodeRule { interpolate, lower_band, upper_band, mark };

// The rule as earlier tools apply it. In the south the lower band is the one nearer the pole, in
// the north the one nearer the equator; the rule is written in terms of lower and upper band.
// Northern sites from 70 to 80 degrees follow the rule of the other northern sites.
NodeRule earlier_rule(double site_lat, bool lo_missing, bool hi_missing) {
  if (site_lat >= 0.0) return lo_missing ? NodeRule::mark : NodeRule::interpolate;
  if (site_lat >= -80.0 && site_lat <= -70.0) return hi_missing ? NodeRule::mark : NodeRule::interpolate;
  if (lo_missing && hi_missing) return NodeRule::mark;
  if (hi_missing) return NodeRule::lower_band;
  return NodeRule::interpolate;
}

// The mended rules mend where that rule interpolates with a missing row's numbers (the upper
// row in the north, the lower one in the south): the other band's values stand, as the rule
// itself has it in the south outside the window. Where it marks, the node is marked.
NodeRule rule_for(MarkerRules rules, double site_lat, bool lo_missing, bool hi_missing) {
  const NodeRule rule = earlier_rule(site_lat, lo_missing, hi_missing);
  if (rules == MarkerRules::legacy || rule != NodeRule::interpolate) return rule;
  if (lo_missing) return NodeRule::upper_band;
  if (hi_missing) return NodeRule::lower_band;
  return rule;
}

// The line of the row of `node` that holds a number that is not finite, or 0.
std::uint64_t nonfinite_line(const tables::BandTable& table, std::size_t node) {
  return table.nonfinite_line.empty() ? 0 : table.nonfinite_line[node];
}

void note_line(std::uint64_t& first, std::uint64_t line) {
  if (line != 0 && (first == 0 || line < first)) first = line;
}

}  // namespace

bool any_row_with_data(const tables::BandTable& avk) {
  for (std::size_t node = 0; node < tables::n_nodes; ++node) {
    if (!(avk.row_column[node] >= missing_row_limit)) continue;
    const auto row = avk.values.begin() + static_cast<std::ptrdiff_t>(node * tables::n_layers);
    if (std::any_of(row, row + tables::n_layers, [](double v) { return v < valid_kernel_limit; })) return true;
  }
  return false;
}

SiteTables reduce_to_site_latitude(const tables::BandTable& avk_lo, const tables::BandTable& avk_hi,
                                   const tables::BandTable& prof_lo, const tables::BandTable& prof_hi,
                                   const SitePosition& site, MarkerRules rules) {
  using tables::n_layers;
  SiteTables out;
  out.avk.resize(tables::n_table_values);
  out.prof.resize(tables::n_table_values);
  out.marked.assign(tables::n_nodes, 0);
  // The site lies in [lat_lo, lat_hi), so interp_bracket's bracket is always that one interval:
  // its straight line, computed here for a whole row.
  const double offset = site.site_lat - site.lat_lo;
  const double width = site.lat_hi - site.lat_lo;
  auto interpolate_row = [offset, width](const double* lo, const double* hi, double* out) {
    for (int j = 0; j < n_layers; ++j) out[j] = numeric::straight_line(offset, width, lo[j], hi[j]);
  };
  for (std::size_t node = 0; node < tables::n_nodes; ++node) {
    const bool lo_missing = avk_lo.row_column[node] < missing_row_limit;
    const bool hi_missing = avk_hi.row_column[node] < missing_row_limit;
    const std::size_t first = node * n_layers;
    // The lines of the rows the node is computed from that hold a number that is not finite.
    std::array<std::uint64_t, 4> nonfinite{};
    auto copy = [first](const tables::BandTable& from, std::vector<double>& to) {
      std::copy_n(from.values.begin() + static_cast<std::ptrdiff_t>(first), n_layers, to.begin() + static_cast<std::ptrdiff_t>(first));
    };
    switch (rule_for(rules, site.site_lat, lo_missing, hi_missing)) {
      case NodeRule::interpolate:
        interpolate_row(&avk_lo.values[first], &avk_hi.values[first], &out.avk[first]);
        interpolate_row(&prof_lo.values[first], &prof_hi.values[first], &out.prof[first]);
        nonfinite = {nonfinite_line(avk_lo, node), nonfinite_line(avk_hi, node), nonfinite_line(prof_lo, node),
                     nonfinite_line(prof_hi, node)};
        break;
      case NodeRule::lower_band:
        copy(avk_lo, out.avk);
        copy(prof_lo, out.prof);
        nonfinite = {nonfinite_line(avk_lo, node), 0, nonfinite_line(prof_lo, node), 0};
        break;
      case NodeRule::upper_band:
        copy(avk_hi, out.avk);
        copy(prof_hi, out.prof);
        nonfinite = {0, nonfinite_line(avk_hi, node), 0, nonfinite_line(prof_hi, node)};
        break;
      case NodeRule::mark:
        out.marked[node] = 1;
        std::fill_n(out.avk.begin() + static_cast<std::ptrdiff_t>(first), n_layers, missing_marker);
        std::fill_n(out.prof.begin() + static_cast<std::ptrdiff_t>(first), n_layers, missing_marker);
        continue;
    }
    // A number that is not finite is no data: the node holds none. Huge finite numbers whose
    // straight line overflows are none either.
    bool finite = true;
    for (std::size_t i = 0; i < 4; ++i) {
      note_line(out.nonfinite_line[i], nonfinite[i]);
      finite = finite && nonfinite[i] == 0;
    }
    for (int j = 0; j < n_layers && finite; ++j)
      finite = std::isfinite(out.avk[first + static_cast<std::size_t>(j)]) && std::isfinite(out.prof[first + static_cast<std::size_t>(j)]);
    if (!finite) out.marked[node] = 1;
  }
  return out;
}

}  // namespace o3avk::site
