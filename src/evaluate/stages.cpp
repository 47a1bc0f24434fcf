#include "evaluate/stages.hpp"

#include "numeric/interp_bracket.hpp"
#include "numeric/spline.hpp"
#include "site/albedo_maps.hpp"

namespace o3avk::evaluate {

namespace {

using tables::n_column;
using tables::n_layers;
using tables::n_wavelength;

// Air number density at 0, 1, ..., 60 km: the single-precision numbers nearest to the figures.
constexpr float air_density_figures[tables::n_levels] = {
    2.548e19F,  2.313e19F,  2.094e19F,  1.891e19F,  1.704e19F,  1.532e19F,  1.373e19F,   1.228e19F,  1.094e19F,
    9.719e18F,  8.602e18F,  7.589e18F,  6.489e18F,  5.546e18F,  4.739e18F,  4.05e18F,    3.462e18F,  2.96e18F,
    2.53e18F,   2.163e18F,  1.849e18F,  1.575e18F,  1.342e18F,  1.144e18F,  9.765e17F,   8.337e17F,  7.2582e17F,
    6.1794e17F, 5.278e17F,  4.554e17F,  3.83e17F,   3.3076e17F, 2.7852e17F, 2.3714e17F,  2.0662e17F, 1.761e17F,
    1.5518e17F, 1.3426e17F, 1.1566e17F, 9.938e16F,  8.31e16F,   7.3072e16F, 6.3044e16F,  5.4604e16F, 4.7752e16F,
    4.09e16F,   3.622e16F,  3.154e16F,  2.7632e16F, 2.4496e16F, 2.136e16F,  1.945e16F,   1.754e16F,  1.563e16F,
    1.372e16F,  1.181e16F,  1.07332e16F, 9.6564e15F, 8.5796e15F, 7.5028e15F, 6.426e15F};

Layers compute_vmr_divisors() {
  std::array<double, tables::n_levels> density{};
  for (int i = 0; i < tables::n_levels; ++i) density[i] = static_cast<double>(air_density_figures[i]);
  Layers divisors{};
  double scale = 0.0;
  for (int j = 0; j < n_layers; ++j)
    numeric::interp_bracket(tables::n_levels, tables::n_levels, numeric::interp_exponential, tables::z_mid[j],
                            tables::z_level.data(), density.data(), divisors[j], scale);
  return divisors;
}

}  // namespace

double reduce_day(double day) {
  if (day < 15.0) return 15.0;
  if (day > 349.0) return 349.0;
  return day;
}

double albedo_in_use(const RunConstants& run, double reduced_day) {
  return run.albedo_mode == 1 ? run.site_albedo[site::albedo_month(reduced_day)] : run.fixed_albedo;
}

const Layers& vmr_divisors() {
  static const Layers divisors = compute_vmr_divisors();
  return divisors;
}

void finish_measurement(const RunConstants& run, const DayTable& avk_day, const DayTable& prof_day, double albedo,
                        double column, Record& out) {
  // Albedo: a straight line through the nodes 0 and 1, extended beyond them.
  double avk_alb[n_column][n_wavelength][n_layers];
  double prof_alb[n_column][n_wavelength][n_layers];
  double slope = 0.0;
  for (int w = 0; w < n_wavelength; ++w)
    for (int c = 0; c < n_column; ++c)
      for (int j = 0; j < n_layers; ++j) {
        const double avk_nodes[2] = {avk_day[day_index(j, 0, w, c)], avk_day[day_index(j, 1, w, c)]};
        const double prof_nodes[2] = {prof_day[day_index(j, 0, w, c)], prof_day[day_index(j, 1, w, c)]};
        numeric::interp_bracket(2, 2, numeric::interp_linear, albedo, tables::albedo_nodes.data(), avk_nodes,
                                avk_alb[c][w][j], slope);
        numeric::interp_bracket(2, 2, numeric::interp_linear, albedo, tables::albedo_nodes.data(), prof_nodes,
                                prof_alb[c][w][j], slope);
      }

  // Ozone column: only the nodes whose kernel is usable, bracketing the measured column.
  double avk_col[n_layers][n_wavelength];
  double prof_col[n_layers][n_wavelength];
  for (int w = 0; w < n_wavelength; ++w)
    for (int j = 0; j < n_layers; ++j) {
      int n_valid = 0;
      double col_valid[n_column];
      double avk_valid[n_column];
      double prof_valid[n_column];
      for (int c = 0; c < n_column; ++c) {
        if (avk_alb[c][w][j] < valid_kernel_limit) {  // NaN is not below the limit
          col_valid[n_valid] = tables::column_nodes[c];
          avk_valid[n_valid] = avk_alb[c][w][j];
          prof_valid[n_valid] = prof_alb[c][w][j];
          ++n_valid;
        }
      }
      const bool in_range = n_valid >= 1 && col_valid[0] <= column && column <= col_valid[n_valid - 1];
      if (!in_range) {
        avk_col[j][w] = missing_result;
        prof_col[j][w] = missing_result;
      } else if (n_valid == 1) {
        // A single usable node admits only its own column: its own values.
        avk_col[j][w] = avk_valid[0];
        prof_col[j][w] = prof_valid[0];
      } else {
        numeric::interp_bracket(n_valid, n_valid, numeric::interp_linear, column, col_valid, avk_valid,
                                avk_col[j][w], slope);
        numeric::interp_bracket(n_valid, n_valid, numeric::interp_linear, column, col_valid, prof_valid,
                                prof_col[j][w], slope);
      }
    }

  // Wavelength: a five-node spline, then the unit of the profile.
  const Layers& divisors = vmr_divisors();
  double y2[n_wavelength];
  double work[n_wavelength];
  for (int j = 0; j < n_layers; ++j) {
    numeric::spline_setup(tables::wavelength_nodes.data(), avk_col[j], n_wavelength, work, y2);
    numeric::spline_eval(tables::wavelength_nodes.data(), avk_col[j], y2, n_wavelength, run.wavelength, out.avk[j]);
    numeric::spline_setup(tables::wavelength_nodes.data(), prof_col[j], n_wavelength, work, y2);
    numeric::spline_eval(tables::wavelength_nodes.data(), prof_col[j], y2, n_wavelength, run.wavelength, out.prof[j]);
    if (run.unit_option == 0 && out.prof[j] != missing_result) out.prof[j] /= divisors[j];
  }
}

}  // namespace o3avk::evaluate
