#include "evaluate/reference.hpp"

#include <memory>

#include "evaluate/stages.hpp"
#include "numeric/interp_bracket.hpp"
#include "numeric/spline.hpp"

namespace o3avk::evaluate {

namespace {

using namespace tables;

// Day tables, (j, a, w, c) first index fastest, as the seasonal stage leaves them.
constexpr std::size_t n_day_values = n_layers * n_albedo * n_wavelength * n_column;
constexpr std::size_t day_index(int j, int a, int w, int c) {
  return static_cast<std::size_t>(j + n_layers * (a + n_albedo * (w + n_wavelength * c)));
}
using DayTable = std::array<double, n_day_values>;

// The site tables at the reduced day, and whether each series holds a value on it.
struct DayTables {
  DayTable avk{};
  DayTable prof{};
  std::array<bool, n_day_values> usable{};
};

// Seasonal stage: one spline per series through its twelve months, or through the months that
// are not marked. A series is unusable where a month next to the day is marked.
void seasonal_stage(const site::SiteTables& site, const RunConstants& run, double reduced_day, DayTables& day) {
  const numeric::NodeBracket months = day_months(reduced_day);
  double series[n_month];
  double y2[n_month];
  auto spline_at_day = [&](const std::vector<double>& table, int j, int a, int w, int c, std::uint32_t marked) {
    for (int m = 0; m < n_month; ++m) series[m] = table[value_index(j, a, w, m, c)];
    if (marked != 0)
      return numeric::subset_spline_at(month_mid_days.data(), series, n_month, all_months & ~marked, reduced_day);
    numeric::spline_setup(month_mid_days.data(), series, n_month, y2);
    double y = 0.0;
    numeric::spline_eval(month_mid_days.data(), series, y2, n_month, reduced_day, y);
    return y;
  };
  for (int a = 0; a < n_albedo; ++a)
    for (int w = 0; w < n_wavelength; ++w)
      for (int c = 0; c < n_column; ++c)
        for (int j = 0; j < n_layers; ++j) {
          const std::uint32_t marked = marked_months(site.marked.data(), j, a, w, c, run.choices.markers);
          const bool usable = seasonally_usable(marked, months);
          day.usable[day_index(j, a, w, c)] = usable;
          if (!usable) continue;
          day.avk[day_index(j, a, w, c)] = spline_at_day(site.avk, j, a, w, c, marked);
          day.prof[day_index(j, a, w, c)] = spline_at_day(site.prof, j, a, w, c, marked);
        }
}

// Albedo, then ozone column: for each wavelength node and layer, the kernel and profile at the
// measured column between the usable column nodes that bracket it, or missing_result.
struct ColumnValues {
  double avk[n_layers][n_wavelength];
  double prof[n_layers][n_wavelength];
  std::uint32_t in_range[n_layers] = {};  // bit w: a value at wavelength node w
};

void albedo_and_column_stages(const RunConstants& run, const DayTables& day, double albedo, double column,
                              ColumnValues& out) {
  double avk_alb[n_column][n_wavelength][n_layers];
  double prof_alb[n_column][n_wavelength][n_layers];
  bool usable[n_column][n_wavelength][n_layers];
  for (int w = 0; w < n_wavelength; ++w)
    for (int c = 0; c < n_column; ++c)
      for (int j = 0; j < n_layers; ++j) {
        const double p = day.avk[day_index(j, 0, w, c)];
        const double q = day.avk[day_index(j, 1, w, c)];
        const AlbedoSource source = albedo_source(run.choices.markers, albedo, day.usable[day_index(j, 0, w, c)], p,
                                                  day.usable[day_index(j, 1, w, c)], q);
        usable[c][w][j] = source != AlbedoSource::none;
        avk_alb[c][w][j] = albedo_value(source, albedo, p, q);
        prof_alb[c][w][j] =
            albedo_value(source, albedo, day.prof[day_index(j, 0, w, c)], day.prof[day_index(j, 1, w, c)]);
      }

  for (int w = 0; w < n_wavelength; ++w)
    for (int j = 0; j < n_layers; ++j) {
      int n_valid = 0;
      double col_valid[n_column];
      double avk_valid[n_column];
      double prof_valid[n_column];
      for (int c = 0; c < n_column; ++c) {
        if (usable[c][w][j] && avk_alb[c][w][j] < valid_kernel_limit) {  // NaN is not below the limit
          col_valid[n_valid] = column_nodes[c];
          avk_valid[n_valid] = avk_alb[c][w][j];
          prof_valid[n_valid] = prof_alb[c][w][j];
          ++n_valid;
        }
      }
      const ColumnBracket bracket = column_bracket(n_valid, col_valid, column);
      if (!bracket.in_range()) {
        out.avk[j][w] = missing_result;
        out.prof[j][w] = missing_result;
        continue;
      }
      out.in_range[j] |= 1u << w;
      out.avk[j][w] = bracket.value(avk_valid[bracket.lower], avk_valid[bracket.upper]);
      out.prof[j][w] = bracket.value(prof_valid[bracket.lower], prof_valid[bracket.upper]);
    }
}

// Wavelength: the five-node spline, or under the mended rules the spline through the nodes that
// hold a value, or missing_result; then the unit of the profile.
void wavelength_stage(const RunConstants& run, const ColumnValues& col, Record& out) {
  const numeric::NodeBracket around = wavelength_bracket(run.wavelength);
  double y2[n_wavelength];
  auto five_nodes = [&](const double* values) {
    double y = 0.0;
    numeric::spline_setup(wavelength_nodes.data(), values, n_wavelength, y2);
    numeric::spline_eval(wavelength_nodes.data(), values, y2, n_wavelength, run.wavelength, y);
    return y;
  };
  for (int j = 0; j < n_layers; ++j) {
    switch (wavelength_rule(run.choices.markers, col.in_range[j], around)) {
      case WavelengthRule::all_nodes:
        out.avk[j] = five_nodes(col.avk[j]);
        out.prof[j] = five_nodes(col.prof[j]);
        break;
      case WavelengthRule::missing:
        out.avk[j] = missing_result;
        out.prof[j] = missing_result;
        break;
      case WavelengthRule::subset:
        out.avk[j] = numeric::subset_spline_at(wavelength_nodes.data(), col.avk[j], n_wavelength, col.in_range[j],
                                               run.wavelength);
        out.prof[j] = numeric::subset_spline_at(wavelength_nodes.data(), col.prof[j], n_wavelength, col.in_range[j],
                                                run.wavelength);
        break;
    }
  }
  finish_record(run, out);
}

}  // namespace

void evaluate_reference(const site::SiteTables& site, const RunConstants& run, double day, double column, Record& out) {
  const double reduced = reduce_day(day);
  const double albedo = albedo_in_use(run, reduced);
  auto day_tables = std::make_unique<DayTables>();
  seasonal_stage(site, run, reduced, *day_tables);
  auto col = std::make_unique<ColumnValues>();
  albedo_and_column_stages(run, *day_tables, albedo, column, *col);
  wavelength_stage(run, *col, out);
}

}  // namespace o3avk::evaluate
