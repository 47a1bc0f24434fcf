#pragma once
// The kernel and profile tables reduced to the site latitude.

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "site/marker_rules.hpp"
#include "site/position.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"

namespace o3avk::site {

inline constexpr double missing_row_limit = 1e17;    // a row whose first number lies below has no data
inline constexpr double missing_marker = 999.0;      // all 60 layers of a node made unusable
inline constexpr double valid_kernel_limit = 997.0;  // a kernel value at or above holds no data

// Whether a kernel table's value holds a kernel: a finite number below valid_kernel_limit.
// Anything else is the tables' way of saying that the cell has none.
inline bool holds_kernel(double value) {
  return value < valid_kernel_limit && value > -std::numeric_limits<double>::infinity();
}

struct SiteTables {
  std::vector<double> avk;   // (j, a, w, m, c), tables::value_index
  std::vector<double> prof;  // molecules per cm3, same layout
  // Per cell (j, a, w, m, c), tables::value_index: 1 where the cell holds no data, in both
  // tables. Where the missing-row rule marks a whole node, its 60 layers hold missing_marker in
  // both tables, for the legacy rules that interpolate the marker as a number; under the mended
  // rules a cell is also marked where the kernel it would be computed from holds none (a value
  // of 997 or more, or one that is not finite), and holds missing_marker as well. Where a row it
  // was computed from holds a number that is not finite, or the result is not, its values are
  // what the straight line gives, again for the legacy rules. The mended rules go by this flag
  // alone.
  std::vector<std::uint8_t> marked;
  // For the warning: the first line, in each of the four tables (kernel lower and upper band,
  // climatology lower and upper band), of a row that a cell was computed from, or found to hold
  // no kernel in, and that holds a number that is not finite; 0 where there is none.
  std::array<std::uint64_t, tables::n_pair_tables> nonfinite_line{};

  bool node_marked(std::size_t node) const;  // every layer of the node marked
  // Cell i (tables::value_index) marked, the marker in both tables; every layer of a node.
  void mark_cell(std::size_t i) {
    marked[i] = 1;
    avk[i] = prof[i] = missing_marker;
  }
  void mark_node(std::size_t node);
};

// Linear in latitude between the two band centres, with the missing-row rule of the site's
// latitude deciding for each node whether it keeps the interpolation, takes one band's values,
// or is marked. Where the rule would interpolate although one of the two rows is missing, the
// mended rules take the other band's values as they stand, so that a missing row's numbers
// never enter a result; the legacy rules interpolate with them. The mended rules apply the rule
// cell by cell as well: a kernel value that holds no kernel counts as a missing row for its
// layer alone, and the kernel's decision holds for the profile's cell too.
SiteTables reduce_to_site_latitude(const tables::BandTable& avk_lo, const tables::BandTable& avk_hi,
                                   const tables::BandTable& prof_lo, const tables::BandTable& prof_hi,
                                   const SitePosition& site, MarkerRules rules);
// The same, into the storage of the lower band's values, which it takes: a run's tables are
// reduced once, and every fresh page of memory costs a fault (some 1.3 us on a virtual machine).
SiteTables reduce_to_site_latitude_in_place(tables::BandTable& avk_lo, const tables::BandTable& avk_hi,
                                            tables::BandTable& prof_lo, const tables::BandTable& prof_hi,
                                            const SitePosition& site, MarkerRules rules);

}  // namespace o3avk::site
