#include "site/site_tables.hpp"

#include <algorithm>

#include "numeric/interp_bracket.hpp"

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
  const double lat_nodes[2] = {site.lat_lo, site.lat_hi};
  auto interpolate = [&](double lo, double hi) {
    const double values[2] = {lo, hi};
    double y = 0.0;
    double slope = 0.0;
    numeric::interp_bracket(2, 2, numeric::interp_linear, site.site_lat, lat_nodes, values, y, slope);
    return y;
  };
  for (std::size_t node = 0; node < tables::n_nodes; ++node) {
    const bool lo_missing = avk_lo.row_column[node] < missing_row_limit;
    const bool hi_missing = avk_hi.row_column[node] < missing_row_limit;
    const std::size_t first = node * n_layers;
    switch (rule_for(site.site_lat, lo_missing, hi_missing)) {
      case NodeRule::interpolate:
        for (std::size_t i = first; i < first + n_layers; ++i) {
          out.avk[i] = interpolate(avk_lo.values[i], avk_hi.values[i]);
          out.prof[i] = interpolate(prof_lo.values[i], prof_hi.values[i]);
        }
        break;
      case NodeRule::lower_band:
        std::copy_n(avk_lo.values.begin() + static_cast<std::ptrdiff_t>(first), n_layers, out.avk.begin() + static_cast<std::ptrdiff_t>(first));
        std::copy_n(prof_lo.values.begin() + static_cast<std::ptrdiff_t>(first), n_layers, out.prof.begin() + static_cast<std::ptrdiff_t>(first));
        break;
      case NodeRule::mark:
        std::fill_n(out.avk.begin() + static_cast<std::ptrdiff_t>(first), n_layers, missing_marker);
        std::fill_n(out.prof.begin() + static_cast<std::ptrdiff_t>(first), n_layers, missing_marker);
        break;
    }
  }
  return out;
}

}  // namespace o3avk::site
