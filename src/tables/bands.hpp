#pragma once
// The 18 latitude bands of the tables and their files.

#include <array>
#include <cstddef>
#include <string>

namespace o3avk::tables {

double band_centre(int band);  // -85 + 10 (band - 1)

std::string avk_table_name(int band);   // o3_avk_lat_NN.dat
std::string prof_table_name(int band);  // o3_prof_lat_NN.dat

// The tables of the pair of bands (k, k + 1) that a site between their centres reads, in read
// order: the two kernel tables, then the two climatologies.
inline constexpr std::size_t n_pair_tables = 4;
std::array<std::string, n_pair_tables> pair_table_names(int k);

}  // namespace o3avk::tables
