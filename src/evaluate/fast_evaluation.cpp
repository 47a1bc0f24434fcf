#include "evaluate/fast_evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "evaluate/reference.hpp"
#include "numeric/interp_bracket.hpp"
#include "numeric/spline.hpp"
#include "numeric/vector_clones.hpp"
#include "site/albedo_maps.hpp"

namespace o3avk::evaluate {

namespace {

using tables::n_column;
using tables::n_layers;
using tables::n_month;
using tables::n_wavelength;
using tables::value_index;

constexpr std::size_t month_stride = tables::n_layers * tables::n_albedo * tables::n_wavelength;  // 600

using numeric::SplinePoint;
using numeric::spline_value;

// An upper bound of |value| of the seasonal spline of a finite series at any day in 15 ... 349:
// within an interval |a|, |b| <= 1 and |a^3 - a|, |b^3 - b| <= 2 / (3 sqrt 3) < 0.385.
double seasonal_bound(const double* series, std::size_t stride, const double* y2) {
  double largest = 0.0;
  double largest_y2 = 0.0;
  for (int m = 0; m < n_month; ++m) {
    largest = std::max(largest, std::fabs(series[m * stride]));
    largest_y2 = std::max(largest_y2, std::fabs(y2[m * stride]));
  }
  const double widest = 31.0;
  return (largest + 2 * 0.385 * largest_y2 * widest * widest / 6.0) * (1 + 1e-9);
}

// Seasonal values of the series (j, 0, w, c) and (j, 1, w, c) for all layers, then the albedo
// stage's straight line: albedo (q - p) + p.
O3AVK_VECTOR_CLONES
void seasonal_at_albedo(const SplinePoint& point, double albedo, const double* __restrict p_lo,
                        const double* __restrict p_hi, const double* __restrict p_y2lo,
                        const double* __restrict p_y2hi, const double* __restrict q_lo, const double* __restrict q_hi,
                        const double* __restrict q_y2lo, const double* __restrict q_y2hi, double* __restrict out) {
  const double a = point.a, b = point.b, a3 = point.a3, b3 = point.b3, h = point.h;
  for (int j = 0; j < n_layers; ++j) {
    const double p = (a * p_lo[j] + b * p_hi[j]) + (a3 * p_y2lo[j] + b3 * p_y2hi[j]) * h * h / 6.0;
    const double q = (a * q_lo[j] + b * q_hi[j]) + (a3 * q_y2lo[j] + b3 * q_y2hi[j]) * h * h / 6.0;
    out[j] = albedo * (q - p) + p;
  }
}

// The column stage's straight line between two usable nodes, for all layers.
O3AVK_VECTOR_CLONES
void between_nodes(double offset, double width, const double* __restrict lo, const double* __restrict hi,
                   double* __restrict out) {
  for (int j = 0; j < n_layers; ++j) out[j] = offset * ((hi[j] - lo[j]) / width) + lo[j];
}

// spline_eval's value at one point for all layers.
O3AVK_VECTOR_CLONES
void spline_values(const SplinePoint& at, const double* __restrict ylo, const double* __restrict yhi,
                   const double* __restrict y2lo, const double* __restrict y2hi, double* __restrict out) {
  for (int j = 0; j < n_layers; ++j) out[j] = spline_value(at, ylo[j], yhi[j], y2lo[j], y2hi[j]);
}

}  // namespace

// The day's place among the mid-month days, shared by every seasonal series of a measurement.
struct FastEvaluator::Season {
  SplinePoint point;
  std::size_t lo_offset = 0;  // value_index offset of the interval's months
  std::size_t hi_offset = 0;
  double albedo = 0.0;
  const site::SiteTables* site = nullptr;
  const FastEvaluator* fast = nullptr;

  // The seasonal value of series (j, a, w, c) of the kernel or the profile table.
  double value(bool kernel, int j, int a, int w, int c) const {
    const std::vector<double>& table = kernel ? site->avk : site->prof;
    const std::vector<double>& y2 = kernel ? fast->avk_y2_ : fast->prof_y2_;
    const std::vector<std::uint8_t>& flat = kernel ? fast->avk_flat_ : fast->prof_flat_;
    const std::size_t base = value_index(j, a, w, 0, c);
    if (flat[day_index(j, a, w, c)]) return table[base];
    return spline_value(point, table[base + lo_offset], table[base + hi_offset], y2[base + lo_offset],
                        y2[base + hi_offset]);
  }
  // The albedo stage's straight line through the nodes 0 and 1: (albedo - 0) (q - p) / (1 - 0) + p.
  double at_albedo(bool kernel, int j, int w, int c) const {
    const double p = value(kernel, j, 0, w, c);
    const double q = value(kernel, j, 1, w, c);
    return albedo * (q - p) + p;
  }
  // The same for all 60 layers of (w, c).
  void at_albedo_layers(bool kernel, int w, int c, double* out) const {
    const std::vector<double>& table = kernel ? site->avk : site->prof;
    const std::vector<double>& y2 = kernel ? fast->avk_y2_ : fast->prof_y2_;
    const std::size_t p = value_index(0, 0, w, 0, c);
    const std::size_t q = value_index(0, 1, w, 0, c);
    seasonal_at_albedo(point, albedo, &table[p + lo_offset], &table[p + hi_offset], &y2[p + lo_offset],
                       &y2[p + hi_offset], &table[q + lo_offset], &table[q + hi_offset], &y2[q + lo_offset],
                       &y2[q + hi_offset], out);
    // A series whose twelve values are all the same has exactly that value on every day.
    const std::vector<std::uint8_t>& flat = kernel ? fast->avk_flat_ : fast->prof_flat_;
    if (!(kernel ? fast->avk_any_flat_ : fast->prof_any_flat_)[static_cast<std::size_t>(w + n_wavelength * c)]) return;
    for (int j = 0; j < n_layers; ++j)
      if (flat[day_index(j, 0, w, c)] || flat[day_index(j, 1, w, c)]) out[j] = at_albedo(kernel, j, w, c);
  }
};

FastEvaluator::FastEvaluator(const site::SiteTables& site, const RunConstants& run)
    : site_(site),
      run_(run),
      wavelength_point_(numeric::spline_point(tables::wavelength_nodes.data(), n_wavelength, run.wavelength)) {
  avk_y2_.resize(tables::n_table_values);
  prof_y2_.resize(tables::n_table_values);
  avk_flat_.resize(n_day_values);
  prof_flat_.resize(n_day_values);
  avk_any_flat_.assign(n_wavelength * n_column, 0);
  prof_any_flat_.assign(n_wavelength * n_column, 0);
  auto set_up = [](const std::vector<double>& table, std::vector<double>& y2, std::vector<std::uint8_t>& flat,
                   std::vector<std::uint8_t>& any_flat, int a, int w, int c) {
    const std::size_t base = value_index(0, a, w, 0, c);
    numeric::spline_setup_lanes(tables::month_mid_days.data(), n_month, &table[base], &y2[base], month_stride, n_layers);
    for (int j = 0; j < n_layers; ++j) {
      bool all_equal = true;
      for (int m = 1; m < n_month; ++m) all_equal = all_equal && table[base + j + m * month_stride] == table[base + j];
      flat[day_index(j, a, w, c)] = all_equal;
      if (all_equal) any_flat[static_cast<std::size_t>(w + n_wavelength * c)] = 1;
    }
  };
  for (int c = 0; c < n_column; ++c)
    for (int w = 0; w < n_wavelength; ++w)
      for (int a = 0; a < 2; ++a) {
        set_up(site.avk, avk_y2_, avk_flat_, avk_any_flat_, a, w, c);
        set_up(site.prof, prof_y2_, prof_flat_, prof_any_flat_, a, w, c);
      }

  // Bounds of the kernel's seasonal values, for the nodes' validity below.
  std::vector<double> bound(n_day_values);
  std::vector<std::uint8_t> finite(n_day_values);
  for (int c = 0; c < n_column; ++c)
    for (int w = 0; w < n_wavelength; ++w)
      for (int a = 0; a < 2; ++a)
        for (int j = 0; j < n_layers; ++j) {
          const std::size_t first = value_index(j, a, w, 0, c);
          bool all_finite = true;
          for (int m = 0; m < n_month; ++m) all_finite = all_finite && std::isfinite(site.avk[first + m * month_stride]);
          finite[day_index(j, a, w, c)] = all_finite;
          if (all_finite) bound[day_index(j, a, w, c)] = seasonal_bound(&site.avk[first], month_stride, &avk_y2_[first]);
        }

  // Validity of each kernel node, for each albedo a measurement may use.
  std::vector<double> albedos;
  if (run.albedo_mode == 1) {
    albedos.assign(run.site_albedo.begin(), run.site_albedo.end());
  } else {
    albedos.push_back(run.fixed_albedo);
  }
  for (double albedo : albedos) {
    AlbedoCase ac;
    ac.state.resize(n_layers * n_wavelength * n_column);
    for (int c = 0; c < n_column; ++c)
      for (int w = 0; w < n_wavelength; ++w)
        for (int j = 0; j < n_layers; ++j) {
          const std::size_t p = value_index(j, 0, w, 0, c);
          const std::size_t q = value_index(j, 1, w, 0, c);
          NodeState state = node_uncertain;
          if (avk_flat_[day_index(j, 0, w, c)] && avk_flat_[day_index(j, 1, w, c)]) {
            // Both seasonal values are the series' own value on every day that is a number.
            state = albedo * (site.avk[q] - site.avk[p]) + site.avk[p] < valid_kernel_limit ? node_valid : node_invalid;
          } else if (std::isfinite(albedo) && finite[day_index(j, 0, w, c)] && finite[day_index(j, 1, w, c)]) {
            const double bp = bound[day_index(j, 0, w, c)];
            const double bq = bound[day_index(j, 1, w, c)];
            if ((std::fabs(albedo) * (bp + bq) + bp) * (1 + 1e-9) < valid_kernel_limit) state = node_valid;
          }
          ac.state[static_cast<std::size_t>(j + n_layers * (w + n_wavelength * c))] = state;
        }
    for (int w = 0; w < n_wavelength; ++w) {
      bool uniform = true;
      std::uint16_t first_mask = 0;
      for (int j = 0; j < n_layers && uniform; ++j) {
        std::uint16_t mask = 0;
        for (int c = 0; c < n_column; ++c) {
          const std::uint8_t state = ac.state[static_cast<std::size_t>(j + n_layers * (w + n_wavelength * c))];
          if (state == node_uncertain) uniform = false;
          if (state == node_valid) mask = static_cast<std::uint16_t>(mask | (1u << c));
        }
        if (j == 0) first_mask = mask;
        if (mask != first_mask) uniform = false;
      }
      ac.uniform[w] = uniform;
      ac.usable[w] = first_mask;
    }
    albedo_cases_.push_back(std::move(ac));
  }
}

void FastEvaluator::column_stage_uniform(const Season& s, const AlbedoCase& ac, int w, double column, double* avk_col,
                                         double* prof_col) const {
  int nodes[n_column];
  double col_valid[n_column];
  int n_valid = 0;
  for (int c = 0; c < n_column; ++c)
    if (ac.usable[w] & (1u << c)) {
      nodes[n_valid] = c;
      col_valid[n_valid] = tables::column_nodes[c];
      ++n_valid;
    }
  if (!(n_valid >= 1 && col_valid[0] <= column && column <= col_valid[n_valid - 1])) {
    std::fill_n(avk_col, n_layers, missing_result);
    std::fill_n(prof_col, n_layers, missing_result);
    return;
  }
  if (n_valid == 1) {
    s.at_albedo_layers(true, w, nodes[0], avk_col);
    s.at_albedo_layers(false, w, nodes[0], prof_col);
    return;
  }
  const int i = numeric::bracket_index(n_valid, column, col_valid);
  const double x_lo = col_valid[i];
  const double width = col_valid[i + 1] - x_lo;
  const double offset = column - x_lo;
  double alb[2][2][n_layers];  // [kernel 0, profile 1][lower node 0, upper node 1]
  for (int table = 0; table < 2; ++table)
    for (int side = 0; side < 2; ++side) s.at_albedo_layers(table == 0, w, nodes[i + side], alb[table][side]);
  between_nodes(offset, width, alb[0][0], alb[0][1], avk_col);
  between_nodes(offset, width, alb[1][0], alb[1][1], prof_col);
}

void FastEvaluator::column_stage_layer(const Season& s, const AlbedoCase& ac, int w, int j, double column,
                                       double& avk_col, double& prof_col) const {
  int nodes[n_column];
  double col_valid[n_column];
  double avk_valid[n_column];
  int n_valid = 0;
  for (int c = 0; c < n_column; ++c) {
    const std::uint8_t state = ac.state[static_cast<std::size_t>(j + n_layers * (w + n_wavelength * c))];
    double kernel = 0.0;
    bool usable = state == node_valid;
    if (state == node_uncertain) {
      kernel = s.at_albedo(true, j, w, c);
      usable = kernel < valid_kernel_limit;
    } else if (usable) {
      kernel = s.at_albedo(true, j, w, c);
    }
    if (usable) {
      nodes[n_valid] = c;
      col_valid[n_valid] = tables::column_nodes[c];
      avk_valid[n_valid] = kernel;
      ++n_valid;
    }
  }
  if (!(n_valid >= 1 && col_valid[0] <= column && column <= col_valid[n_valid - 1])) {
    avk_col = missing_result;
    prof_col = missing_result;
    return;
  }
  if (n_valid == 1) {
    avk_col = avk_valid[0];
    prof_col = s.at_albedo(false, j, w, nodes[0]);
    return;
  }
  const int i = numeric::bracket_index(n_valid, column, col_valid);
  const double width = col_valid[i + 1] - col_valid[i];
  const double offset = column - col_valid[i];
  const double prof_lo = s.at_albedo(false, j, w, nodes[i]);
  const double prof_hi = s.at_albedo(false, j, w, nodes[i + 1]);
  avk_col = offset * ((avk_valid[i + 1] - avk_valid[i]) / width) + avk_valid[i];
  prof_col = offset * ((prof_hi - prof_lo) / width) + prof_lo;
}

void FastEvaluator::wavelength_stage(const double (*avk_col)[60], const double (*prof_col)[60], Record& out) const {
  const double* x = tables::wavelength_nodes.data();
  const SplinePoint& at = wavelength_point_;
  auto one_table = [&](const double (*col)[60], double* result) {
    double y2[n_wavelength][60];
    numeric::spline_setup_lanes(x, n_wavelength, &col[0][0], &y2[0][0], 60, n_layers);
    spline_values(at, col[at.klo], col[at.khi], y2[at.klo], y2[at.khi], result);
    for (int j = 0; j < n_layers; ++j)
      if (col[1][j] == col[0][j] && col[2][j] == col[0][j] && col[3][j] == col[0][j] && col[4][j] == col[0][j])
        result[j] = col[0][j];
  };
  one_table(avk_col, out.avk.data());
  one_table(prof_col, out.prof.data());
  if (run_.unit_option == 0) {
    const Layers& divisors = vmr_divisors();
    for (int j = 0; j < n_layers; ++j)
      if (out.prof[j] != missing_result) out.prof[j] /= divisors[j];
  }
}

void FastEvaluator::evaluate(double day, double column, Record& out) const {
  const double reduced = reduce_day(day);
  const double albedo = albedo_in_use(run_, reduced);
  if (std::isnan(reduced) || !std::isfinite(albedo)) {
    evaluate_reference(site_, run_, day, column, out);
    return;
  }
  const AlbedoCase& ac = albedo_cases_[run_.albedo_mode == 1 ? site::albedo_month(reduced) : 0];
  Season s;
  s.point = numeric::spline_point(tables::month_mid_days.data(), n_month, reduced);
  s.lo_offset = static_cast<std::size_t>(s.point.klo) * month_stride;
  s.hi_offset = static_cast<std::size_t>(s.point.khi) * month_stride;
  s.albedo = albedo;
  s.site = &site_;
  s.fast = this;

  double avk_col[n_wavelength][60];
  double prof_col[n_wavelength][60];
  for (int w = 0; w < n_wavelength; ++w) {
    if (ac.uniform[w]) {
      column_stage_uniform(s, ac, w, column, avk_col[w], prof_col[w]);
    } else {
      for (int j = 0; j < n_layers; ++j) column_stage_layer(s, ac, w, j, column, avk_col[w][j], prof_col[w][j]);
    }
  }
  wavelength_stage(avk_col, prof_col, out);
}

}  // namespace o3avk::evaluate
