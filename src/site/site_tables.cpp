#include "site/site_tables.hpp"

#include <algorithm>

#include "numeric/line.hpp"

namespace o3avk::site {

namespace {

enum class NodeRule { interpolate, lower_band, mark };

// In the south the lower band is the one nearer the pole, in the north the one nearer the
// equator; the rule is written in terms of lower and upper band.
NodeRule rule_for(double site_lat, bool lo_missing, bool hi_missing) {
  if (site_lat >= 0.0) return lo_missing ? NodeRule::mark : NodeRule::interpolate;
  if (site_lat >= -80.0 && site_lat <= -70.0) return hi_missing ? NodeRule::mark : NodeRule::interpolate;
  if (lo_missing && hi_missing) return NodeRule::mark;
  if (hi_missing) return NodeRule::lower_band;
  return NodeRule::interpolate;
}

}  // namespace

SiteTables reduce_to_site_latitude(const tables::BandTable& avk_lo, const tables::BandTable& avk_hi,
                                   const tables::BandTable& prof_lo, const tables::BandTable& prof_hi,
                                   const tables::SitePosition& site) {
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
    switch (rule_for(site.site_lat, lo_missing, hi_missing)) {
      case NodeRule::interpolate:
        interpolate_row(&avk_lo.values[first], &avk_hi.values[first], &out.avk[first]);
        interpolate_row(&prof_lo.values[first], &prof_hi.values[first], &out.prof[first]);
        break;
      case NodeRule::lower_band:
        std::copy_n(avk_lo.values.begin() + static_cast<std::ptrdiff_t>(first), n_layers, out.avk.begin() + static_cast<std::ptrdiff_t>(first));
        std::copy_n(prof_lo.values.begin() + static_cast<std::ptrdiff_t>(first), n_layers, out.prof.begin() + static_cast<std::ptrdiff_t>(first));
        break;
      case NodeRule::mark:
        out.marked[node] = 1;
        std::fill_n(out.avk.begin() + static_cast<std::ptrdiff_t>(first), n_layers, missing_marker);
        std::fill_n(out.prof.begin() + static_cast<std::ptrdiff_t>(first), n_layers, missing_marker);
        break;
    }
  }
  return out;
}

}  // namespace o3avk::site
