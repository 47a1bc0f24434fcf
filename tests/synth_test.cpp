// The synthetic tables, as the tool reads them: kernels that give back the column of their own
// profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "synth.hpp"
#include "tables/band_table.hpp"

namespace o3avk {
namespace {

// Months (1-based) and column nodes (DU) whose kernel rows hold no data: polar night near the
// poles, and the high columns that the tropics never see.
bool missing_row_expected(int band, int month, double column) {
  switch (band) {
    case 1: return month >= 5 && month <= 8;
    case 2: return month == 6 || month == 7;
    case 17: return month == 12 || month == 1;
    case 18: return month >= 11 || month <= 2;
    case 8: case 9: case 10: case 11: return column >= 525;
    default: return false;
  }
}

// A kernel applied to the profile of its node gives back the profile's column, sum(A x) =
// sum(x), in the 5-digit text of the files; the climatology's layers add up to the column node;
// the kernel is about 0.2 to 0.6 at the ground, largest in the stratosphere, small at 60 km.
TEST(SynthTables, KernelsGiveBackTheColumnOfTheirOwnProfile) {
  using namespace tables;
  for (int band = 1; band <= n_bands; ++band) {
    const BandTable avk = parse_band_table(synth::avk_table_text(band), "avk", TableKind::kernel);
    const BandTable prof = parse_band_table(synth::prof_table_text(band), "prof", TableKind::profile);
    for (int a = 0; a < n_albedo; ++a)
      for (int w = 0; w < n_wavelength; ++w)
        for (int m = 0; m < n_month; ++m)
          for (int c = 0; c < n_column; ++c) {
            const std::size_t node = node_index(a, w, m, c);
            const double* A = &avk.values[value_index(0, a, w, m, c)];
            const double* x = &prof.values[value_index(0, a, w, m, c)];
            double column = 0.0;
            double applied = 0.0;
            for (int j = 0; j < n_layers; ++j) {
              column += x[j];
              applied += A[j] * x[j];
            }
            const std::string where = "band " + std::to_string(band) + ", node " + std::to_string(node);
            // Layers of 1 km; 2.6867e16 molecules per cm2 in a DU.
            EXPECT_NEAR(column * 1e5 / (column_nodes[c] * 2.6867e16), 1.0, 1e-4) << where;
            const bool missing = avk.row_column[node] < 1e17;
            ASSERT_EQ(missing, missing_row_expected(band, m + 1, column_nodes[c])) << where;
            if (missing) {
              EXPECT_EQ(avk.row_column[node], 0.0) << where;
              continue;
            }
            if (c == 0) {
              EXPECT_EQ(avk.row_column[node], 3.3584e18) << where;  // 125 DU
            }
            EXPECT_NEAR(applied / column, 1.0, 0.005) << where;
            const double* largest = std::max_element(A, A + n_layers);
            EXPECT_GE(largest - A, 20) << where;
            EXPECT_LT(largest - A, 30) << where;
            EXPECT_TRUE(A[0] > 0.2 && A[0] < 0.6) << where << ": " << A[0];
            EXPECT_LT(A[59], 0.15) << where;
          }
  }
}

}  // namespace
}  // namespace o3avk
