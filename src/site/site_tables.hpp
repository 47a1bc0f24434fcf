#pragma once
// The kernel and profile tables reduced to the site latitude.

#include <array>
#include <cstdint>
#include <vector>

#include "site/marker_rules.hpp"
#include "site/position.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"

namespace o3avk::site {

inline constexpr double missing_row_limit = 1e17;  // a row whose first number lies below has no data
inline constexpr double missing_marker = 999.0;    // all 60 layers of a node made unusable
inline constexpr double valid_kernel_limit = 997.0;  // a kernel value at or above holds no data

struct SiteTables {
  std::vector<double> avk;   // (j, a, w, m, c), tables::value_index
  std::vector<double> prof;  // molecules per cm3, same layout
  // Per node (a, w, m, c), tables::node_index: 1 where the node holds no data. Where the
  // missing-row rule marks it, its 60 layers hold missing_marker in both tables, for the legacy
  // rules that interpolate the marker as a number. Where a row it was computed from holds a
  // number that is not finite, or the result is not, its layers hold what the straight line
  // gives, again for the legacy rules. The mended rules go by this flag alone.
  std::vector<std::uint8_t> marked;
  // For the warning: the first line, in each of the four tables (kernel lower and upper band,
  // climatology lower and upper band), of a row that a node was computed from and that holds a
  // number that is not finite; 0 where there is none.
  std::array<std::uint64_t, tables::n_pair_tables> nonfinite_line{};
};

// Whether any row of a kernel table holds data: its first number is not below missing_row_limit
// and a layer's value lies below valid_kernel_limit. A climatology read as a kernel table has
// none (its number densities are far above the limit).
bool any_row_with_data(const tables::BandTable& avk);

// Linear in latitude between the two band centres, with the missing-row rule of the site's
// latitude deciding for each node whether it keeps the interpolation, takes one band's values,
// or is marked. Where the rule would interpolate although one of the two rows is missing, the
// mended rules take the other band's values as they stand, so that a missing row's numbers
// never enter a result; the legacy rules interpolate with them.
SiteTables reduce_to_site_latitude(const tables::BandTable& avk_lo, const tables::BandTable& avk_hi,
                                   const tables::BandTable& prof_lo, const tables::BandTable& prof_hi,
                                   const SitePosition& site, MarkerRules rules);

}  // namespace o3avk::site
