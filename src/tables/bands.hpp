#pragma once
// The 18 latitude bands of the tables and their files.

#include <array>
#include <cstddef>
#include <string>

#include "tables/band_table.hpp"

namespace o3avk::tables {

double band_centre(int band);  // -85 + 10 (band - 1)

std::string avk_table_name(int band);   // o3_avk_lat_NN.dat
std::string prof_table_name(int band);  // o3_prof_lat_NN.dat

// A table that a site reads: its file, what it holds and its band.
struct PairTable {
  std::string name;
  TableKind kind;
  int band;
};
// The tables of the pair of bands (k, k + 1) that a site between their centres reads, in read
// order: the two kernel tables, then the two climatologies. Which table holds what is decided
// here alone.
inline constexpr std::size_t n_pair_tables = 4;
std::array<PairTable, n_pair_tables> pair_tables(int k);
// What a table of the kind is, as messages name it: "kernel table" or "climatology".
const char* table_kind_name(TableKind kind);

}  // namespace o3avk::tables
