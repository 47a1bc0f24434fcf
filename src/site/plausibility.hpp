#pragma once
// What the tables hold that cannot be what their file says they hold: a kernel table without a
// single kernel, kernels no retrieval gives, number densities that cannot be ozone's. Each is a
// warning; the run goes on with the values as they stand.

#include <cstddef>
#include <cstdint>

#include "tables/band_table.hpp"

namespace o3avk::site {

// The range in which a column averaging kernel lies; a kernel table value outside it that still
// holds a kernel (below the validity limit) is used, and worth a word.
inline constexpr double plausible_kernel_low = -1.0;
inline constexpr double plausible_kernel_high = 3.0;
// A climatology row whose layers all lie below this (molecules per cm3) is no ozone profile:
// likely a kernel table in its place.
inline constexpr double least_profile_peak = 1e3;

// Whether any row of a kernel table holds data: its first number is not below missing_row_limit
// and one of its values holds a kernel. A climatology read as a kernel table has none (its
// number densities are far above the limit).
bool any_row_with_data(const tables::BandTable& avk);

// The first row of a table (by the line its read ended on) that holds an implausible value, and
// how many values (or rows) of the table are such; none where count is 0.
struct Implausible {
  std::size_t node = 0;
  std::uint64_t line = 0;
  double value = 0.0;  // the first such value of that row
  std::uint64_t count = 0;
  bool negative = false;  // a climatology's: a negative number density, or else a row below least_profile_peak
};

// The kernels of rows that hold data that hold a kernel but lie outside plausible_kernel_low ...
// plausible_kernel_high.
Implausible implausible_kernels(const tables::BandTable& avk);

// The rows of a climatology, among those whose kernel row in `avk` (the same band's) holds data,
// that hold a negative number density or whose layers all lie below least_profile_peak.
Implausible implausible_profiles(const tables::BandTable& prof, const tables::BandTable& avk);

}  // namespace o3avk::site
