#pragma once
// The per-measurement stages and the rules that both evaluations share: day reduction, albedo
// selection, the months around a day, the albedo stage's source for an entry, the wavelength
// stage's rule for a layer, and the unit of the profile.
// Each under either set of rules for what is not data (site/marker_rules.hpp).

#include <array>
#include <cstdint>

#include "evaluate/record.hpp"
#include "evaluate/run_constants.hpp"
#include "numeric/interp_bracket.hpp"
#include "numeric/line.hpp"
#include "site/marker_rules.hpp"
#include "site/site_tables.hpp"
#include "tables/nodes.hpp"

namespace o3avk::evaluate {

using site::valid_kernel_limit;                     // a kernel value at or above holds no data
inline constexpr double missing_result = -90000.0;  // a layer whose column lies outside the usable nodes

// The day limited to 15 ... 349 (mid-January to mid-December); NaN stays NaN.
double reduce_day(double day);

// The albedo case of a measurement on `reduced_day`: with the maps the month whose albedo it
// takes (0 = January), with the fixed albedo 0; and the albedo of a case. Together they are the
// albedo in use.
int albedo_case(const RunConstants& run, double reduced_day);
double case_albedo(const RunConstants& run, int albedo_case);
double albedo_in_use(const RunConstants& run, double reduced_day);

// The months around a reduced day: lo the last whose mid-month day is not after it, hi the
// first whose mid-month day is not before it (the same month on a mid-month day). A day that is
// not a number has neither. lo + hi numbers the 23 places a day can take among the months.
numeric::NodeBracket day_months(double reduced_day);
inline constexpr int n_day_slots = 2 * tables::n_month - 1;

// The series of both site tables over the months: one for each layer j of each group (a, w, c),
// 100 groups of 60.
inline constexpr int n_series_groups = tables::n_albedo * tables::n_wavelength * tables::n_column;
constexpr int group_index(int a, int w, int c) { return a + tables::n_albedo * (w + tables::n_wavelength * c); }

// Bit m set where month m of series (j, a, w, c) is marked; none under the legacy rules.
std::uint32_t marked_months(const std::uint8_t* marked, int j, int a, int w, int c, site::MarkerRules rules);
inline constexpr std::uint32_t all_months = (1u << tables::n_month) - 1;

// Whether a series with these marked months holds a value on a day: under the mended rules, not
// where a month next to the day is marked.
bool seasonally_usable(std::uint32_t marked, numeric::NodeBracket months);

// Where an entry of the albedo stage takes its value from, given the seasonal values p and q
// of the kernel at the albedo nodes 0 and 1 and whether each holds a value there.
enum class AlbedoSource : std::uint8_t {
  none,   // no value: the entry is not a usable column node
  line,   // the straight line through both albedo nodes
  lower,  // albedo node 0's value as it stands (albedo exactly 0)
  upper,  // albedo node 1's value as it stands (albedo exactly 1)
};
// The rule, from whether each albedo node holds a value that the stage may take (under the
// mended rules: its series holds one on the day, and its kernel there lies below the validity
// limit): a node without a value counts only where the albedo gives it no weight, and an albedo
// that is not finite weighs no node. The legacy rules always take the line. The validity plan
// decides by this rule as well.
AlbedoSource albedo_rule(site::MarkerRules rules, double albedo, bool p_valid, bool q_valid);
// The rule for the seasonal kernels p and q at the albedo nodes, whose series hold values on the
// day where p_usable and q_usable.
AlbedoSource albedo_source(site::MarkerRules rules, double albedo, bool p_usable, double p, bool q_usable, double q);
// The albedo stage's straight line is interp_bracket's over the two albedo nodes, whose one
// interval every albedo takes: these are its offset and width.
inline double albedo_offset(double albedo) { return albedo - tables::albedo_nodes[0]; }
inline constexpr double albedo_width = tables::albedo_nodes[1] - tables::albedo_nodes[0];
// The entry's value from the nodes' values of either table.
double albedo_value(AlbedoSource source, double albedo, double p, double q);

// The column stage's rule over the column nodes that hold a value, col[0 .. n): no value where
// the measured column lies outside them; a single node admits only its own column and gives its
// own values; otherwise the straight line between the two nodes around the column, on
// interp_bracket's interval.
struct ColumnBracket {
  enum class Kind : std::uint8_t { outside, single, line } kind = Kind::outside;
  int lower = 0;  // the single node, or the interval's lower node (of col)
  int upper = 0;  // the single node, or the interval's upper node
  double offset = 0.0;
  double width = 0.0;
  bool in_range() const { return kind != Kind::outside; }
  // The value between the nodes' values: the lower node's own where it is the single one.
  double value(double lo, double hi) const {
    return kind == Kind::single ? lo : numeric::straight_line(offset, width, lo, hi);
  }
};
ColumnBracket column_bracket(int n, const double* col, double column);

// How the wavelength stage treats a layer, from the wavelength nodes at which the column stage
// gave a value (bit w of `in_range`) and the nodes around the run's wavelength.
enum class WavelengthRule {
  all_nodes,  // the five-node spline
  missing,    // a node next to the wavelength holds no value: missing_result
  subset,     // the spline through the nodes that hold a value
};
inline constexpr std::uint32_t all_wavelengths = (1u << tables::n_wavelength) - 1;
WavelengthRule wavelength_rule(site::MarkerRules rules, std::uint32_t in_range, numeric::NodeBracket around);
numeric::NodeBracket wavelength_bracket(double wavelength);

// The air density at each layer mid-point (molecules per cm3): the divisor of the vmr unit.
const Layers& vmr_divisors();
// The unit stage for a whole profile: divided by the air density for vmr, the marker kept.
void convert_profile(const RunConstants& run, Layers& prof);
// The last stage of both evaluations: under the mended rules the marker in any layer that is not
// finite (a value that overflowed), so that a record never holds NaN or an infinity as data;
// then the profile kept in number density and the unit stage.
void finish_record(const RunConstants& run, Record& out);

}  // namespace o3avk::evaluate
