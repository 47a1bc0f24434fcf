#include "site/albedo_maps.hpp"

#include <cmath>
#include <cstdio>
#include <span>

#include "numeric/interp_bracket.hpp"
#include "textio/free_format.hpp"

namespace o3avk::site {

namespace {

constexpr std::array<double, map_lats> lat_grid = [] {
  std::array<double, map_lats> g{};
  for (int j = 0; j < map_lats; ++j) g[j] = j - 89.5;
  return g;
}();
constexpr std::array<double, map_lons> lon_grid = [] {
  std::array<double, map_lons> g{};
  for (int i = 0; i < map_lons; ++i) g[i] = i - 179.5;
  return g;
}();

}  // namespace

std::string albedo_map_name(int month) {
  char name[32];
  std::snprintf(name, sizeof name, "albedo_%02d_494nm.dat", month);
  return name;
}

double read_site_albedo(std::string_view text, const std::string& file_name, double site_lat, double site_lon,
                        std::uint64_t* nonfinite_line) {
  textio::FreeFormatReader reader(file_name, text);
  std::array<double, map_lats> row{};
  std::array<double, map_lons> at_site_lat{};
  std::array<std::uint64_t, map_lons> row_line{};
  double slope = 0.0;
  for (int i = 0; i < map_lons; ++i) {
    row.fill(0.0);
    reader.read(row);
    row_line[static_cast<std::size_t>(i)] = reader.line_finished();
    numeric::interp_bracket(map_lats, map_lats, numeric::interp_linear, site_lat, lat_grid.data(), row.data(),
                            at_site_lat[i], slope);
  }
  double albedo = 0.0;
  numeric::interp_bracket(map_lons, map_lons, numeric::interp_linear, site_lon, lon_grid.data(), at_site_lat.data(),
                          albedo, slope);
  if (nonfinite_line != nullptr) {
    *nonfinite_line = 0;
    // The two longitude rows of the interval the interpolation took.
    const auto i = static_cast<std::size_t>(numeric::bracket_index(map_lons, site_lon, lon_grid.data()));
    if (!std::isfinite(albedo))
      *nonfinite_line = std::isfinite(at_site_lat[i]) ? row_line[i + 1] : row_line[i];
  }
  return albedo;
}

int albedo_month(double reduced_day) {
  int month = 0;
  for (int m = 1; m < tables::n_month; ++m)
    if (tables::month_first_days[m] <= reduced_day) month = m;
  return month;
}

}  // namespace o3avk::site
