/*
 * Holds the rules and small formulas of the evaluation's stages, from reducing the day to
 * finishing the record. Choices are kept apart from arithmetic: one function says which source,
 * bracket or rule applies, and another, or the caller, computes the value from it. Marked months
 * decide whether a series is usable, usable kernels decide the albedo source, and the column
 * bracket and the wavelength rule follow from what is left. The legacy rules switch these checks
 * off by reporting no marked months and taking the line and the full spline. finish_record comes
 * last, once the layers of both kernel and profile are filled.
 */
#include "evaluate/stages.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric/interp_bracket.hpp"
#include "numeric/line.hpp"
#include "numeric/spline.hpp"
#include "numeric/vector_clones.hpp"
#include "site/albedo_maps.hpp"
#include "tables/band_table.hpp"

namespace o3avk::evaluate {

namespace {

using tables::n_layers;

// Air number density at 0, 1, ..., 60 km: the single-precision numbers nearest to the figures.
constexpr float air_density_figures[tables::n_levels] = {
    2.548e19F,  2.313e19F,  2.094e19F,   1.891e19F,  1.704e19F,  1.532e19F,  1.373e19F,  1.228e19F,  1.094e19F,
    9.719e18F,  8.602e18F,  7.589e18F,   6.489e18F,  5.546e18F,  4.739e18F,  4.05e18F,   3.462e18F,  2.96e18F,
    2.53e18F,   2.163e18F,  1.849e18F,   1.575e18F,  1.342e18F,  1.144e18F,  9.765e17F,  8.337e17F,  7.2582e17F,
    6.1794e17F, 5.278e17F,  4.554e17F,   3.83e17F,   3.3076e17F, 2.7852e17F, 2.3714e17F, 2.0662e17F, 1.761e17F,
    1.5518e17F, 1.3426e17F, 1.1566e17F,  9.938e16F,  8.31e16F,   7.3072e16F, 6.3044e16F, 5.4604e16F, 4.7752e16F,
    4.09e16F,   3.622e16F,  3.154e16F,   2.7632e16F, 2.4496e16F, 2.136e16F,  1.945e16F,  1.754e16F,  1.563e16F,
    1.372e16F,  1.181e16F,  1.07332e16F, 9.6564e15F, 8.5796e15F, 7.5028e15F, 6.426e15F};

// Carries the density from the level heights to the layers' mid heights by exponential
// interpolation, in double precision from the single-precision figures.
Layers compute_vmr_divisors() {
  std::array<double, tables::n_levels> density{};
  for (int i = 0; i < tables::n_levels; ++i) density[i] = static_cast<double>(air_density_figures[i]);
  Layers divisors{};
  double scale = 0.0;
  for (int j = 0; j < n_layers; ++j)
    numeric::interp_bracket(tables::n_levels, numeric::InterpMode::exponential, tables::z_mid[j],
                            tables::z_level.data(), density.data(), divisors[j], scale);
  return divisors;
}

}  // namespace

// Clamps to 15 ... 349: day 3 becomes 15 and day 360 becomes 349. The later stages take the
// reduced day, not the day as read.
double reduce_day(double day) {
  if (day < 15.0) return 15.0;
  if (day > 349.0) return 349.0;
  return day;
}

// With a fixed albedo there is one case, 0; with maps the case is the index into site_albedo that
// case_albedo reads, so both must be given the same run.
int albedo_case(const RunConstants& run, double reduced_day) {
  return run.albedo_mode == AlbedoMode::maps ? site::albedo_month(reduced_day) : 0;
}

double case_albedo(const RunConstants& run, int albedo_case) {
  return run.albedo_mode == AlbedoMode::maps ? run.site_albedo[static_cast<std::size_t>(albedo_case)]
                                             : run.fixed_albedo;
}

double albedo_in_use(const RunConstants& run, double reduced_day) {
  return case_albedo(run, albedo_case(run, reduced_day));
}

numeric::NodeBracket day_months(double reduced_day) {
  return numeric::node_bracket(tables::month_mid_days.data(), tables::n_month, reduced_day);
}

// Bit m stands for month index m: marks at 0 and 3 give 1 + 8 = 9.
std::uint32_t marked_months(const std::uint8_t* marked, int j, int a, int w, int c, site::MarkerRules rules) {
  std::uint32_t months = 0;
  if (rules == site::MarkerRules::legacy) return months;
  for (int m = 0; m < tables::n_month; ++m)
    if (marked[tables::value_index(j, a, w, m, c)]) months |= 1u << m;
  return months;
}

// Only the two months around the day count: with month 5 marked, a day between 3 and 4 is usable
// and one between 4 and 5 is not. Without marks the bracket is not consulted.
bool seasonally_usable(std::uint32_t marked, numeric::NodeBracket months) {
  if (marked == 0) return true;
  return months.inside() && !(marked & (1u << months.lo)) && !(marked & (1u << months.hi));
}

AlbedoSource albedo_rule(site::MarkerRules rules, double albedo, bool p_valid, bool q_valid) {
  if (rules == site::MarkerRules::legacy) return AlbedoSource::line;
  // An albedo that is not finite (a map's NaN at the site) is no data: it weighs no node.
  if (!std::isfinite(albedo)) return AlbedoSource::none;
  if (p_valid && q_valid) return AlbedoSource::line;
  // With one valid node there is no line, so its value serves only where the albedo equals that
  // node exactly; elsewhere the result is none.
  if (p_valid && albedo == tables::albedo_nodes[0]) return AlbedoSource::lower;
  if (q_valid && albedo == tables::albedo_nodes[1]) return AlbedoSource::upper;
  return AlbedoSource::none;
}

AlbedoSource albedo_source(site::MarkerRules rules, double albedo, bool p_usable, double p, bool q_usable, double q) {
  // A kernel that is not a number is not below the limit either.
  return albedo_rule(rules, albedo, p_usable && p < valid_kernel_limit, q_usable && q < valid_kernel_limit);
}

ColumnBracket column_bracket(int n, const double* col, double column) {
  ColumnBracket b;
  // n is tested first, so col is not read when it is empty. Written as a negation so that a NaN
  // column, which fails both comparisons, also returns the default bracket.
  if (!(n >= 1 && col[0] <= column && column <= col[n - 1])) return b;
  // With one node the range test lets through only a column equal to it, and there is no width to
  // divide by.
  if (n == 1) {
    b.kind = ColumnBracket::Kind::single;
    return b;
  }
  b.kind = ColumnBracket::Kind::line;
  // Needs an index of at most n - 2, also for a column on the last node, because lower + 1 is read
  // next. For nodes 300 and 400 around column 325, offset is 25 and width 100.
  b.lower = numeric::bracket_index(n, column, col);
  b.upper = b.lower + 1;
  b.offset = column - col[b.lower];
  b.width = col[b.lower + 1] - col[b.lower];
  return b;
}

double albedo_value(AlbedoSource source, double albedo, double p, double q) {
  switch (source) {
    case AlbedoSource::lower: return p;
    case AlbedoSource::upper: return q;
    // AlbedoSource::none lands here too, so a caller must check the source before using the
    // result.
    default: return numeric::straight_line(albedo_offset(albedo), albedo_width, p, q);
  }
}

numeric::NodeBracket wavelength_bracket(double wavelength) {
  return numeric::node_bracket(tables::wavelength_nodes.data(), tables::n_wavelength, wavelength);
}

WavelengthRule wavelength_rule(site::MarkerRules rules, std::uint32_t in_range, numeric::NodeBracket around) {
  if (rules == site::MarkerRules::legacy || in_range == all_wavelengths) return WavelengthRule::all_nodes;
  // A gap matters most beside the wavelength: with node 2 empty, a wavelength between nodes 1 and
  // 2 is missing, while one between 0 and 1 takes the spline through the other four.
  if (!(in_range & (1u << around.lo)) || !(in_range & (1u << around.hi))) return WavelengthRule::missing;
  return WavelengthRule::subset;
}

const Layers& vmr_divisors() {
  // Computed on the first call and shared by later ones; C++ makes this initialisation safe among
  // threads.
  static const Layers divisors = compute_vmr_divisors();
  return divisors;
}

namespace {

// Every layer divided, and the marker's bits kept where a layer holds it: one vector loop
// without a branch.
O3AVK_VECTOR_CLONES
void divide_keeping_marker(const double* __restrict divisors, double* __restrict prof) {
  for (int j = 0; j < n_layers; ++j) {
    const double value = prof[j];
    // A mask of ones or zeros picks between value and quotient. The marker must come through bit
    // for bit, since a divided marker would no longer compare equal to missing_result.
    const std::uint64_t keep = value == missing_result ? ~std::uint64_t{0} : 0;
    const std::uint64_t bits =
        (std::bit_cast<std::uint64_t>(value / divisors[j]) & ~keep) | (std::bit_cast<std::uint64_t>(value) & keep);
    prof[j] = std::bit_cast<double>(bits);
  }
}

// The marker in every layer that holds a value that is not finite: one vector loop without a
// branch, as above.
O3AVK_VECTOR_CLONES
void marker_where_not_finite(double* __restrict values) {
  constexpr std::uint64_t exponent = 0x7ff0000000000000;
  for (int j = 0; j < n_layers; ++j) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(values[j]);
    // In an IEEE double, an exponent field of all ones means infinity or NaN, so one integer test
    // catches both.
    const std::uint64_t replace = (bits & exponent) == exponent ? ~std::uint64_t{0} : 0;
    values[j] = std::bit_cast<double>((bits & ~replace) | (std::bit_cast<std::uint64_t>(missing_result) & replace));
  }
}

}  // namespace

void convert_profile(const RunConstants& run, Layers& prof) {
  if (run.unit != ProfileUnit::vmr) return;
  divide_keeping_marker(vmr_divisors().data(), prof.data());
}

void finish_record(const RunConstants& run, Record& out) {
  // A number density divided by the air density is finite wherever it was: the marker may be
  // given before the unit stage as well as after it.
  if (run.choices.markers == site::MarkerRules::mended) {
    marker_where_not_finite(out.avk.data());
    marker_where_not_finite(out.prof.data());
  }
  // Copied after the markers are set and before the division, so that prof_nd keeps the number
  // density and has the same missing layers as prof.
  out.prof_nd = out.prof;
  convert_profile(run, out.prof);
}

}  // namespace o3avk::evaluate
