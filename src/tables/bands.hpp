#pragma once
// The 18 latitude bands of the tables and their files.

#include <string>

namespace o3avk::tables {

double band_centre(int band);  // -85 + 10 (band - 1)

std::string avk_table_name(int band);   // o3_avk_lat_NN.dat
std::string prof_table_name(int band);  // o3_prof_lat_NN.dat

}  // namespace o3avk::tables
