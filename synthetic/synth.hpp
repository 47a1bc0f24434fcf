#pragma once
// Synthetic, physically plausible input files for o3avk: the 18 averaging-kernel tables, the 18
// profile climatologies, the 12 albedo maps, a run settings file and a measurement list.
// Deterministic for a given seed. Tests build their fixtures from the same pieces.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "site/site_tables.hpp"
#include "tables/nodes.hpp"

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

using tables::molecules_per_du;

// A number in [0, 1) that `key` fixes: the generator's one source of randomness.
double unit_random(std::uint64_t key);

// A table file of 120 blocks from `value(a, w, m, c, position)`, position 0 being the row's
// first number and 1 ... 60 the layers, each written with `digits` significant digits (-1: the
// shortest text that reads back exactly).
using TableValue = std::function<double(int a, int w, int m, int c, int position)>;
std::string table_text(const std::string& title, const TableValue& value, int digits = 5);
// An albedo map: 360 lines of 180 values from `value(lon_cell, lat_cell)`, with `decimals`
// decimals (-1: exact).
std::string map_text(const std::function<double(int lon_cell, int lat_cell)>& value, int decimals = 3);

// Site tables whose every value comes from a function of (j, a, w, m, c), 0-based, nothing marked.
using SiteValue = std::function<double(int j, int a, int w, int m, int c)>;
site::SiteTables site_tables(const SiteValue& avk, const SiteValue& prof);

std::string avk_table_text(int band);
std::string prof_table_text(int band);
std::string albedo_map_text(std::uint64_t seed, int month);
std::string settings_text(const Options& options);
std::string measurement_list_text(const Options& options);

// A file of a station folder: its name, and what makes its text and hands it to `put` in pieces.
using Put = std::function<void(std::string_view piece)>;
struct InputFile {
  std::string name;
  std::function<void(const Put& put)> write;
};
// The input files of a run: the settings, the measurement list and, with `tables`, the tables of
// `bands` (all 18 when empty) and the twelve maps.
std::vector<InputFile> input_files(const Options& options, bool tables = true, const std::vector<int>& bands = {});

// job(0) ... job(count - 1) on up to 8 threads, the calling one among them (parallel::run_all):
// once all are done, the exception of the first job that threw, if any, is rethrown.
void run_parallel(std::size_t count, const std::function<void(std::size_t)>& job);

// Writes the input files of a run into `dir`, replacing files of the same names.
void write_inputs(const std::filesystem::path& dir, const Options& options, bool tables = true,
                  const std::vector<int>& bands = {});

}  // namespace o3avk::synth
