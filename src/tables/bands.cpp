#include "tables/bands.hpp"

#include <cstdio>

namespace o3avk::tables {

namespace {

// A band's file: the prefix and its number in two digits.
std::string band_file_name(const char* prefix, int band) {
  char name[32];
  std::snprintf(name, sizeof name, "%s_%02d.dat", prefix, band);
  return name;
}

}  // namespace

double band_centre(int band) { return -85.0 + 10.0 * (band - 1); }

std::string avk_table_name(int band) { return band_file_name("o3_avk_lat", band); }

std::string prof_table_name(int band) { return band_file_name("o3_prof_lat", band); }

std::array<PairTable, n_pair_tables> pair_tables(int k) {
  return {PairTable{avk_table_name(k), TableKind::kernel, k},
          PairTable{avk_table_name(k + 1), TableKind::kernel, k + 1},
          PairTable{prof_table_name(k), TableKind::profile, k},
          PairTable{prof_table_name(k + 1), TableKind::profile, k + 1}};
}

const char* table_kind_name(TableKind kind) { return kind == TableKind::kernel ? "kernel table" : "climatology"; }

}  // namespace o3avk::tables
