#include "site/site_tables.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "numeric/line.hpp"
#include "numeric/vector_clones.hpp"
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

// The line of a row, for messages; 0 where the table was not read from a file.
std::uint64_t row_line(const tables::BandTable& table, std::size_t node) {
  return table.row_line.empty() ? 0 : table.row_line[node];
}

void note_line(std::uint64_t& first, std::uint64_t line) {
  if (line != 0 && (first == 0 || line < first)) first = line;
}

}  // namespace

bool SiteTables::node_marked(std::size_t node) const {
  const auto first = marked.begin() + static_cast<std::ptrdiff_t>(node * tables::n_layers);
  return std::all_of(first, first + tables::n_layers, [](std::uint8_t m) { return m != 0; });
}

void SiteTables::mark_node(std::size_t node) {
  for (std::size_t i = node * tables::n_layers; i < (node + 1) * tables::n_layers; ++i) mark_cell(i);
}

namespace {

// The four tables' values, apart from the rest of their tables: the lower band's may be the
// storage of the result itself, each cell read before it is written.
struct BandValues {
  const double* avk_lo;
  const double* avk_hi;
  const double* prof_lo;
  const double* prof_hi;
};

// A node whose every cell takes the straight line between the two bands, as most do: each layer's
// lines, of both tables, into `avk` and `prof`, in one pass at the processor's vector width, with
// the operations of the cell-by-cell loop below. False, with nothing written, where a cell would
// not: a value that is not finite (or a kernel of 997 or more, where `kernels_held` asks that
// each hold one), or a line that is not finite. The rows' first numbers are the caller's.
O3AVK_VECTOR_CLONES
bool interpolated_node(const double* a_lo, const double* a_hi, const double* p_lo, const double* p_hi, double offset,
                       double width, bool kernels_held, double* avk, double* prof) {
  using tables::n_layers;
  constexpr double largest = std::numeric_limits<double>::max();
  // Kernels of 997 or more fail the test too where it is asked for; otherwise every finite value
  // passes it.
  const double kernel_limit = kernels_held ? valid_kernel_limit : std::numeric_limits<double>::infinity();
  int plain = 1;
  for (int j = 0; j < n_layers; ++j)
    plain &= (std::fabs(a_lo[j]) <= largest) & (std::fabs(a_hi[j]) <= largest) & (std::fabs(p_lo[j]) <= largest) &
             (std::fabs(p_hi[j]) <= largest) & (a_lo[j] < kernel_limit) & (a_hi[j] < kernel_limit);
  if (!plain) return false;
  double lines_a[n_layers];
  double lines_p[n_layers];
  for (int j = 0; j < n_layers; ++j) {
    lines_a[j] = numeric::straight_line(offset, width, a_lo[j], a_hi[j]);
    lines_p[j] = numeric::straight_line(offset, width, p_lo[j], p_hi[j]);
  }
  for (int j = 0; j < n_layers; ++j) plain &= (std::fabs(lines_a[j]) <= largest) & (std::fabs(lines_p[j]) <= largest);
  if (!plain) return false;
  std::copy(lines_a, lines_a + n_layers, avk);
  std::copy(lines_p, lines_p + n_layers, prof);
  return true;
}

// The reduction into `out`, whose avk and prof hold n_table_values each.
void reduce_into(const tables::BandTable& avk_lo, const tables::BandTable& avk_hi, const tables::BandTable& prof_lo,
                 const tables::BandTable& prof_hi, const BandValues& v, const SitePosition& site, MarkerRules rules,
                 SiteTables& out) {
  using tables::n_layers;
  const bool mended = rules == MarkerRules::mended;
  out.marked.assign(tables::n_table_values, 0);
  // The site lies in [lat_lo, lat_hi), so interp_bracket's bracket is always that one interval:
  // its straight line.
  const double offset = site.site_lat - site.lat_lo;
  const double width = site.lat_hi - site.lat_lo;
  // The rule depends on the latitude and on which of the two is missing alone: once for the run.
  NodeRule rule_of[2][2];
  for (const bool lo : {false, true})
    for (const bool hi : {false, true}) rule_of[lo][hi] = rule_for(rules, site.site_lat, lo, hi);
  for (std::size_t node = 0; node < tables::n_nodes; ++node) {
    const bool lo_row_missing = avk_lo.row_column[node] < missing_row_limit;
    const bool hi_row_missing = avk_hi.row_column[node] < missing_row_limit;
    // A row's first number that is not finite leaves every value of the row without data.
    const bool lo_first_finite = std::isfinite(avk_lo.row_column[node]);
    const bool hi_first_finite = std::isfinite(avk_hi.row_column[node]);
    const std::size_t first = node * n_layers;
    if (!lo_row_missing && !hi_row_missing && lo_first_finite && hi_first_finite &&
        rule_of[0][0] == NodeRule::interpolate &&
        interpolated_node(v.avk_lo + first, v.avk_hi + first, v.prof_lo + first, v.prof_hi + first, offset, width,
                          mended, out.avk.data() + first, out.prof.data() + first))
      continue;
    for (std::size_t i = first; i < first + n_layers; ++i) {
      const double a_lo = v.avk_lo[i];
      const double a_hi = v.avk_hi[i];
      const double p_lo = v.prof_lo[i];
      const double p_hi = v.prof_hi[i];
      // Under the mended rules a cell without a kernel is missing for its layer alone.
      const bool lo_missing = lo_row_missing || (mended && !holds_kernel(a_lo));
      const bool hi_missing = hi_row_missing || (mended && !holds_kernel(a_hi));
      const NodeRule rule = rule_of[lo_missing][hi_missing];
      const bool reads_lo = rule == NodeRule::interpolate || rule == NodeRule::lower_band;
      const bool reads_hi = rule == NodeRule::interpolate || rule == NodeRule::upper_band;
      // The rows that hold a number that is not finite where this cell read them, or found in
      // them a kernel that is not finite, for the warning; none where all four are finite.
      auto note = [&](bool reads, bool row_missing, bool first_finite, double kernel, double profile,
                      const tables::BandTable& avk, const tables::BandTable& prof, std::size_t k) {
        if ((reads || !row_missing) && !(first_finite && std::isfinite(kernel)))
          note_line(out.nonfinite_line[k], row_line(avk, node));
        if (reads && !std::isfinite(profile)) note_line(out.nonfinite_line[k + 2], row_line(prof, node));
      };
      if (!(lo_first_finite && hi_first_finite && std::isfinite(a_lo) && std::isfinite(a_hi) && std::isfinite(p_lo) &&
            std::isfinite(p_hi))) [[unlikely]] {
        note(reads_lo, lo_row_missing, lo_first_finite, a_lo, p_lo, avk_lo, prof_lo, 0);
        note(reads_hi, hi_row_missing, hi_first_finite, a_hi, p_hi, avk_hi, prof_hi, 1);
      }
      switch (rule) {
        case NodeRule::interpolate:
          out.avk[i] = numeric::straight_line(offset, width, a_lo, a_hi);
          out.prof[i] = numeric::straight_line(offset, width, p_lo, p_hi);
          break;
        case NodeRule::lower_band:
          out.avk[i] = a_lo;
          out.prof[i] = p_lo;
          break;
        case NodeRule::upper_band:
          out.avk[i] = a_hi;
          out.prof[i] = p_hi;
          break;
        case NodeRule::mark: out.mark_cell(i); continue;
      }
      // A number that is not finite is no data, and neither is a straight line through huge
      // finite numbers that overflows.
      const bool finite = std::isfinite(out.avk[i]) && std::isfinite(out.prof[i]) && (!reads_lo || lo_first_finite) &&
                          (!reads_hi || hi_first_finite);
      if (finite) continue;
      if (mended)
        out.mark_cell(i);
      else
        out.marked[i] = 1;
    }
  }
}

}  // namespace

SiteTables reduce_to_site_latitude(const tables::BandTable& avk_lo, const tables::BandTable& avk_hi,
                                   const tables::BandTable& prof_lo, const tables::BandTable& prof_hi,
                                   const SitePosition& site, MarkerRules rules) {
  SiteTables out;
  out.avk.resize(tables::n_table_values);
  out.prof.resize(tables::n_table_values);
  reduce_into(avk_lo, avk_hi, prof_lo, prof_hi,
              {avk_lo.values.data(), avk_hi.values.data(), prof_lo.values.data(), prof_hi.values.data()}, site, rules,
              out);
  return out;
}

SiteTables reduce_to_site_latitude_in_place(tables::BandTable& avk_lo, const tables::BandTable& avk_hi,
                                            tables::BandTable& prof_lo, const tables::BandTable& prof_hi,
                                            const SitePosition& site, MarkerRules rules) {
  SiteTables out;
  out.avk = std::move(avk_lo.values);
  out.prof = std::move(prof_lo.values);
  avk_lo.values.clear();
  prof_lo.values.clear();
  reduce_into(avk_lo, avk_hi, prof_lo, prof_hi,
              {out.avk.data(), avk_hi.values.data(), out.prof.data(), prof_hi.values.data()}, site, rules, out);
  return out;
}

}  // namespace o3avk::site
