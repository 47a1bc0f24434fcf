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
  };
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
    for (int j = 0; j < n_layers; ++j) {
      avk_col[j] = s.at_albedo(true, j, w, nodes[0]);
      prof_col[j] = s.at_albedo(false, j, w, nodes[0]);
    }
    return;
  }
  const int i = numeric::bracket_index(n_valid, column, col_valid);
  const int c_lo = nodes[i];
  const int c_hi = nodes[i + 1];
  const double x_lo = col_valid[i];
  const double width = col_valid[i + 1] - x_lo;
  const double offset = column - x_lo;
  for (int j = 0; j < n_layers; ++j) {
    const double avk_lo = s.at_albedo(true, j, w, c_lo);
    const double avk_hi = s.at_albedo(true, j, w, c_hi);
    const double prof_lo = s.at_albedo(false, j, w, c_lo);
    const double prof_hi = s.at_albedo(false, j, w, c_hi);
    avk_col[j] = offset * ((avk_hi - avk_lo) / width) + avk_lo;
    prof_col[j] = offset * ((prof_hi - prof_lo) / width) + prof_lo;
  }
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
  // spline_setup and spline_eval over the five wavelength nodes, for all layers at once: the
  // nodes' own terms (sig, p, the forward y2) are the same for every series with secant-slope
  // ends, which is every series whose end slopes stay below the threshold.
  const double* x = tables::wavelength_nodes.data();
  double sig[4] = {};
  double p[4] = {};
  double y2f[4] = {};
  y2f[0] = -0.5;
  for (int i = 1; i < 4; ++i) {
    sig[i] = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    p[i] = sig[i] * y2f[i - 1] + 2.0;
    y2f[i] = (sig[i] - 1.0) / p[i];
  }
  const double first_factor = 3.0 / (x[1] - x[0]);
  const double last_factor = 3.0 / (x[4] - x[3]);
  const double end_denominator = 0.5 * y2f[3] + 1.0;
  const SplinePoint at = spline_point(x, n_wavelength, run_.wavelength);
  const Layers& divisors = vmr_divisors();

  auto one_table = [&](const double (*col)[60], double* result) {
    for (int j = 0; j < n_layers; ++j) {
      const double y[5] = {col[0][j], col[1][j], col[2][j], col[3][j], col[4][j]};
      double d[4];
      for (int i = 0; i < 4; ++i) d[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
      if (d[0] > numeric::spline_slope_threshold || d[3] > numeric::spline_slope_threshold) {
        double work[5];
        double y2[5];
        numeric::spline_setup(x, y, n_wavelength, work, y2);
        numeric::spline_eval(x, y, y2, n_wavelength, run_.wavelength, result[j]);
        continue;
      }
      if (y[1] == y[0] && y[2] == y[0] && y[3] == y[0] && y[4] == y[0]) {
        result[j] = y[0];
        continue;
      }
      double work[4];
      work[0] = first_factor * (d[0] - d[0]);
      for (int i = 1; i < 4; ++i)
        work[i] = (6.0 * (d[i] - d[i - 1]) / (x[i + 1] - x[i - 1]) - sig[i] * work[i - 1]) / p[i];
      const double un = last_factor * (d[3] - d[3]);
      double y2[5];
      y2[4] = (un - 0.5 * work[3]) / end_denominator;
      for (int k = 3; k >= 0; --k) y2[k] = y2f[k] * y2[k + 1] + work[k];
      result[j] = spline_value(at, y[at.klo], y[at.khi], y2[at.klo], y2[at.khi]);
    }
  };
  one_table(avk_col, out.avk.data());
  one_table(prof_col, out.prof.data());
  if (run_.unit_option == 0)
    for (int j = 0; j < n_layers; ++j)
      if (out.prof[j] != missing_result) out.prof[j] /= divisors[j];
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
