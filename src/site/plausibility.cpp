#include "site/plausibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/vector_clones.hpp"
#include "site/site_tables.hpp"

namespace o3avk::site {

namespace {

const double* row_of(const tables::BandTable& table, std::size_t node) {
  return &table.values[node * tables::n_layers];
}

bool holds_data(const tables::BandTable& avk, std::size_t node) { return avk.row_column[node] >= missing_row_limit; }

// Keeps the earliest row by its line (by its node where the table has no lines).
void note(Implausible& found, const tables::BandTable& table, std::size_t node, double value, std::uint64_t count,
          bool negative = false) {
  const std::uint64_t line = table.row_line.empty() ? 0 : table.row_line[node];
  const bool earlier = found.count == 0 || (line != 0 ? line < found.line : node < found.node);
  if (earlier) {
    found.node = node;
    found.line = line;
    found.value = value;
    found.negative = negative;
  }
  found.count += count;
}

// How many of a row's values hold a kernel outside the plausible range, in one pass at the
// processor's vector width: most rows have none, and only theirs are looked at one by one.
O3AVK_VECTOR_CLONES
int odd_kernels(const double* row) {
  int n = 0;
  for (int j = 0; j < tables::n_layers; ++j) {
    const double v = row[j];
    n += (v < valid_kernel_limit) & (v > -std::numeric_limits<double>::infinity()) &
         ((v < plausible_kernel_low) | (v > plausible_kernel_high));
  }
  return n;
}

// Whether a climatology row is plausible as it most often is: no negative number density, and
// one at least least_profile_peak (a value that is not a number counts as neither).
O3AVK_VECTOR_CLONES
bool plausible_profile(const double* row) {
  int negative = 0;
  int peak = 0;
  for (int j = 0; j < tables::n_layers; ++j) {
    negative |= row[j] < 0.0;
    peak |= !(row[j] < least_profile_peak);
  }
  return !negative && peak;
}

}  // namespace

bool any_row_with_data(const tables::BandTable& avk) {
  for (std::size_t node = 0; node < tables::n_nodes; ++node) {
    if (!holds_data(avk, node)) continue;
    const double* row = row_of(avk, node);
    if (std::any_of(row, row + tables::n_layers, holds_kernel)) return true;
  }
  return false;
}

Implausible implausible_kernels(const tables::BandTable& avk) {
  Implausible found;
  for (std::size_t node = 0; node < tables::n_nodes; ++node) {
    if (!holds_data(avk, node)) continue;
    const double* row = row_of(avk, node);
    if (odd_kernels(row) == 0) continue;
    auto odd = [](double v) { return holds_kernel(v) && (v < plausible_kernel_low || v > plausible_kernel_high); };
    const auto n = static_cast<std::uint64_t>(std::count_if(row, row + tables::n_layers, odd));
    if (n > 0) note(found, avk, node, *std::find_if(row, row + tables::n_layers, odd), n);
  }
  return found;
}

Implausible implausible_profiles(const tables::BandTable& prof, const tables::BandTable& avk) {
  Implausible found;
  for (std::size_t node = 0; node < tables::n_nodes; ++node) {
    if (!holds_data(avk, node)) continue;
    const double* row = row_of(prof, node);
    if (plausible_profile(row)) continue;
    const double* negative = std::find_if(row, row + tables::n_layers, [](double v) { return v < 0.0; });
    if (negative != row + tables::n_layers) {
      note(found, prof, node, *negative, 1, true);
    } else if (std::all_of(row, row + tables::n_layers, [](double v) { return v < least_profile_peak; })) {
      note(found, prof, node, *std::max_element(row, row + tables::n_layers), 1);
    }
  }
  return found;
}

}  // namespace o3avk::site
