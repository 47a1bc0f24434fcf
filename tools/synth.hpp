#pragma once
// Synthetic, physically plausible input files for o3avk: the 18 averaging-kernel tables, the 18
// profile climatologies, the 12 albedo maps, a run settings file and a measurement list.
// Deterministic for a given seed. Tests build their fixtures from the same pieces.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace o3avk::synth {

struct Options {
  std::uint64_t seed = 1;
  std::size_t measurements = 1000;
  double wavelength = 494.0;
  double latitude = 45.5;
  double longitude = 7.25;
  int albedo_mode = 1;
  double ground_albedo = 0.3;
  int progress_option = 0;
  int unit_option = 0;
  std::string measurement_file = "measurements.dat";
};

inline constexpr double molecules_per_du = 2.6867e16;  // molecules per cm2

// The generated values; indices are 0-based (albedo node a, wavelength node w, month m,
// column node c, layer j), `band` is 1 ... 18.
bool row_missing(int band, int m, int c);
double kernel_value(int band, int a, int w, int m, int c, int j);
double profile_value(int band, int m, int c, int j);
double albedo_value(std::uint64_t seed, int month, int lon_cell, int lat_cell);

// A table file of 120 blocks from `value(a, w, m, c, position)`, position 0 being the row's
// first number and 1 ... 60 the layers.
using TableValue = std::function<double(int a, int w, int m, int c, int position)>;
std::string table_text(const std::string& title, const TableValue& value);
// An albedo map: 360 lines of 180 values from `value(lon_cell, lat_cell)`.
std::string map_text(const std::function<double(int lon_cell, int lat_cell)>& value);

std::string avk_table_text(int band);
std::string prof_table_text(int band);
std::string albedo_map_text(std::uint64_t seed, int month);
std::string settings_text(const Options& options);
std::string measurement_list_text(const Options& options);

std::string avk_file_name(int band);
std::string prof_file_name(int band);
std::string map_file_name(int month);  // month 1 ... 12

// Writes every input file of a run into `dir`; with `tables` false only the settings and the
// measurement list.
void write_inputs(const std::filesystem::path& dir, const Options& options, bool tables = true);

}  // namespace o3avk::synth
