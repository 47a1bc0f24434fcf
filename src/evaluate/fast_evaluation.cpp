#include "evaluate/fast_evaluation.hpp"

#include <algorithm>
#include <cmath>

#include "evaluate/reference.hpp"
#include "numeric/interp_bracket.hpp"
#include "numeric/spline.hpp"
#include "site/albedo_maps.hpp"

namespace o3avk::evaluate {

namespace {

using tables::n_column;
using tables::n_layers;
using tables::n_month;
using tables::n_wavelength;
using tables::value_index;

constexpr std::size_t month_stride = tables::n_layers * tables::n_albedo * tables::n_wavelength;  // 600

// The interval, weights and width of one abscissa in a spline's nodes, as spline_eval finds them.
struct SplinePoint {
  int klo = 0;
  int khi = 0;
  double h = 0, a = 0, b = 0, a3 = 0, b3 = 0;  // a3 = a*a*a - a, b3 = b*b*b - b
};

SplinePoint spline_point(const double* xa, int n, double x) {
  SplinePoint s;
  s.klo = 0;
  s.khi = n - 1;
  while (s.khi - s.klo > 1) {
    const int k = (s.khi + s.klo) / 2;
    if (xa[k] > x) {
      s.khi = k;
    } else {
      s.klo = k;
    }
  }
  s.h = xa[s.khi] - xa[s.klo];
  s.a = (xa[s.khi] - x) / s.h;
  s.b = (x - xa[s.klo]) / s.h;
  s.a3 = s.a * s.a * s.a - s.a;
  s.b3 = s.b * s.b * s.b - s.b;
  return s;
}

// spline_eval's value from the end values and second derivatives of the interval.
inline double spline_value(const SplinePoint& s, double ylo, double yhi, double y2lo, double y2hi) {
  return (s.a * ylo + s.b * yhi) + (s.a3 * y2lo + s.b3 * y2hi) * s.h * s.h / 6.0;
}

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

// The hot loops run over the 60 layers. They are built for several instruction sets and the
// best one present is chosen at run time; every variant does the same IEEE operations in the
// same order (no contraction into fused multiply-adds), so all give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define O3AVK_LAYER_LOOP __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define O3AVK_LAYER_LOOP
#endif

// Seasonal values of the series (j, 0, w, c) and (j, 1, w, c) for all layers, then the albedo
// stage's straight line: albedo (q - p) + p.
O3AVK_LAYER_LOOP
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
O3AVK_LAYER_LOOP
void between_nodes(double offset, double width, const double* __restrict lo, const double* __restrict hi,
                   double* __restrict out) {
  for (int j = 0; j < n_layers; ++j) out[j] = offset * ((hi[j] - lo[j]) / width) + lo[j];
}

// The nodes' own terms of spline_setup over the five wavelength nodes with secant-slope ends.
struct WavelengthSpline {
  double sig[4] = {};
  double p[4] = {};
  double y2f[4] = {};
  double first_factor = 0, last_factor = 0, end_denominator = 0;
  SplinePoint at;
};

// spline_setup and spline_eval for all layers at once; `d0` and `d3` receive the end slopes,
// by which the caller recognises the layers this form does not cover.
O3AVK_LAYER_LOOP
void wavelength_layers(const WavelengthSpline& ws, const double (*__restrict col)[60], double* __restrict result,
                       double* __restrict d0_out, double* __restrict d3_out) {
  const double* x = tables::wavelength_nodes.data();
  const int klo = ws.at.klo;
  const int khi = ws.at.khi;
  for (int j = 0; j < n_layers; ++j) {
    const double y0 = col[0][j], y1 = col[1][j], y2v = col[2][j], y3 = col[3][j], y4 = col[4][j];
    const double d0 = (y1 - y0) / (x[1] - x[0]);
    const double d1 = (y2v - y1) / (x[2] - x[1]);
    const double d2 = (y3 - y2v) / (x[3] - x[2]);
    const double d3 = (y4 - y3) / (x[4] - x[3]);
    const double w0 = ws.first_factor * (d0 - d0);
    const double w1 = (6.0 * (d1 - d0) / (x[2] - x[0]) - ws.sig[1] * w0) / ws.p[1];
    const double w2 = (6.0 * (d2 - d1) / (x[3] - x[1]) - ws.sig[2] * w1) / ws.p[2];
    const double w3 = (6.0 * (d3 - d2) / (x[4] - x[2]) - ws.sig[3] * w2) / ws.p[3];
    const double un = ws.last_factor * (d3 - d3);
    double y2[5];
    y2[4] = (un - 0.5 * w3) / ws.end_denominator;
    y2[3] = ws.y2f[3] * y2[4] + w3;
    y2[2] = ws.y2f[2] * y2[3] + w2;
    y2[1] = ws.y2f[1] * y2[2] + w1;
    y2[0] = ws.y2f[0] * y2[1] + w0;
    const double y[5] = {y0, y1, y2v, y3, y4};
    result[j] = spline_value(ws.at, y[klo], y[khi], y2[klo], y2[khi]);
    d0_out[j] = d0;
    d3_out[j] = d3;
  }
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

FastEvaluator::FastEvaluator(const site::SiteTables& site, const RunConstants& run) : site_(site), run_(run) {
  avk_y2_.resize(tables::n_table_values);
  prof_y2_.resize(tables::n_table_values);
  avk_flat_.resize(n_day_values);
  prof_flat_.resize(n_day_values);
  double series[n_month];
  double y2[n_month];
  double work[n_month];
  auto set_up = [&](const std::vector<double>& table, std::vector<double>& y2_out, std::vector<std::uint8_t>& flat,
                    int j, int a, int w, int c) {
    for (int m = 0; m < n_month; ++m) series[m] = table[value_index(j, a, w, m, c)];
    numeric::spline_setup(tables::month_mid_days.data(), series, n_month, work, y2);
    bool all_equal = true;
    for (int m = 0; m < n_month; ++m) {
      y2_out[value_index(j, a, w, m, c)] = y2[m];
      all_equal = all_equal && series[m] == series[0];
    }
    flat[day_index(j, a, w, c)] = all_equal;
    if (all_equal) (&table == &site.avk ? avk_any_flat_ : prof_any_flat_)[static_cast<std::size_t>(w + n_wavelength * c)] = 1;
  };
  avk_any_flat_.assign(n_wavelength * n_column, 0);
  prof_any_flat_.assign(n_wavelength * n_column, 0);
  for (int c = 0; c < n_column; ++c)
    for (int w = 0; w < n_wavelength; ++w)
      for (int a = 0; a < 2; ++a)
        for (int j = 0; j < n_layers; ++j) {
          set_up(site.avk, avk_y2_, avk_flat_, j, a, w, c);
          set_up(site.prof, prof_y2_, prof_flat_, j, a, w, c);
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
    ac.albedo = albedo;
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
          } else {
            bool finite = std::isfinite(albedo);
            for (int m = 0; m < n_month && finite; ++m)
              finite = std::isfinite(site.avk[p + m * month_stride]) && std::isfinite(site.avk[q + m * month_stride]);
            if (finite) {
              const double bp = seasonal_bound(&site.avk[p], month_stride, &avk_y2_[p]);
              const double bq = seasonal_bound(&site.avk[q], month_stride, &avk_y2_[q]);
              if ((std::fabs(albedo) * (bp + bq) + bp) * (1 + 1e-9) < valid_kernel_limit) state = node_valid;
            }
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
  WavelengthSpline ws;
  ws.y2f[0] = -0.5;
  for (int i = 1; i < 4; ++i) {
    ws.sig[i] = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    ws.p[i] = ws.sig[i] * ws.y2f[i - 1] + 2.0;
    ws.y2f[i] = (ws.sig[i] - 1.0) / ws.p[i];
  }
  ws.first_factor = 3.0 / (x[1] - x[0]);
  ws.last_factor = 3.0 / (x[4] - x[3]);
  ws.end_denominator = 0.5 * ws.y2f[3] + 1.0;
  ws.at = spline_point(x, n_wavelength, run_.wavelength);

  auto one_table = [&](const double (*col)[60], double* result) {
    double d0[n_layers];
    double d3[n_layers];
    wavelength_layers(ws, col, result, d0, d3);
    for (int j = 0; j < n_layers; ++j) {
      const double y[5] = {col[0][j], col[1][j], col[2][j], col[3][j], col[4][j]};
      if (d0[j] > numeric::spline_slope_threshold || d3[j] > numeric::spline_slope_threshold) {
        // An end beyond the threshold: the other end condition, as spline_setup takes it.
        double work[5];
        double y2[5];
        numeric::spline_setup(x, y, n_wavelength, work, y2);
        numeric::spline_eval(x, y, y2, n_wavelength, run_.wavelength, result[j]);
      } else if (y[1] == y[0] && y[2] == y[0] && y[3] == y[0] && y[4] == y[0]) {
        result[j] = y[0];
      }
    }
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
  s.point = spline_point(tables::month_mid_days.data(), n_month, reduced);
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
