#include "evaluate/reference.hpp"

#include <memory>

#include "numeric/spline.hpp"

namespace o3avk::evaluate {

namespace {

// Seasonal stage: the site tables at `reduced_day`, one twelve-node spline per series.
void seasonal_reference(const site::SiteTables& site, double reduced_day, DayTable& avk_day, DayTable& prof_day) {
  using namespace tables;
  double series[n_month];
  double y2[n_month];
  double work[n_month];
  auto spline_at_day = [&](const std::vector<double>& table, int j, int a, int w, int c) {
    for (int m = 0; m < n_month; ++m) series[m] = table[value_index(j, a, w, m, c)];
    numeric::spline_setup(month_mid_days.data(), series, n_month, work, y2);
    double y = 0.0;
    numeric::spline_eval(month_mid_days.data(), series, y2, n_month, reduced_day, y);
    return y;
  };
  for (int a = 0; a < n_albedo; ++a)
    for (int w = 0; w < n_wavelength; ++w)
      for (int c = 0; c < n_column; ++c)
        for (int j = 0; j < n_layers; ++j) {
          avk_day[day_index(j, a, w, c)] = spline_at_day(site.avk, j, a, w, c);
          prof_day[day_index(j, a, w, c)] = spline_at_day(site.prof, j, a, w, c);
        }
}

}  // namespace

void evaluate_reference(const site::SiteTables& site, const RunConstants& run, double day, double column, Record& out) {
  const double reduced = reduce_day(day);
  const double albedo = albedo_in_use(run, reduced);
  auto avk_day = std::make_unique<DayTable>();
  auto prof_day = std::make_unique<DayTable>();
  seasonal_reference(site, reduced, *avk_day, *prof_day);
  finish_measurement(run, *avk_day, *prof_day, albedo, column, out);
}

}  // namespace o3avk::evaluate
