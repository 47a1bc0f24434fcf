#pragma once
// The per-measurement stages: day reduction, albedo selection, and the albedo, ozone-column,
// wavelength and unit stages that turn one day's tables into the measurement's kernel and
// profile.

#include <array>

#include "tables/nodes.hpp"

namespace o3avk::evaluate {

inline constexpr double valid_kernel_limit = 997.0;  // a kernel value at or above marks its column node unusable
inline constexpr double missing_result = -90000.0;   // a layer whose column lies outside the usable nodes

using Layers = std::array<double, tables::n_layers>;

// What every measurement of a run shares.
struct RunConstants {
  double wavelength = 0.0;  // nm, within 440 ... 580
  int albedo_mode = 1;      // 1: the month's site albedo; otherwise the fixed albedo
  double fixed_albedo = 0.0;
  std::array<double, tables::n_month> site_albedo{};
  int unit_option = 0;  // 0: the profile is divided by the air density (vmr)
};

struct Record {
  Layers avk{};
  Layers prof{};
};

// The day limited to 15 ... 349 (mid-January to mid-December); NaN stays NaN.
double reduce_day(double day);

// The albedo in use for a measurement on `reduced_day`.
double albedo_in_use(const RunConstants& run, double reduced_day);

// The air density at each layer mid-point (molecules per cm3): the divisor of the vmr unit.
const Layers& vmr_divisors();

// Day tables, (j, a, w, c) first index fastest, as the seasonal stage leaves them.
inline constexpr std::size_t n_day_values = tables::n_layers * tables::n_albedo * tables::n_wavelength * tables::n_column;
constexpr std::size_t day_index(int j, int a, int w, int c) {
  return static_cast<std::size_t>(j + tables::n_layers * (a + tables::n_albedo * (w + tables::n_wavelength * c)));
}
using DayTable = std::array<double, n_day_values>;

// Albedo, column, wavelength and unit stages of one measurement, from its day tables.
void finish_measurement(const RunConstants& run, const DayTable& avk_day, const DayTable& prof_day, double albedo,
                        double column, Record& out);

}  // namespace o3avk::evaluate
