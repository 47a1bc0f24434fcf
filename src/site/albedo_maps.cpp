#include "site/albedo_maps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "numeric/interp_bracket.hpp"
#include "numeric/line.hpp"
#include "site/position.hpp"
#include "textio/free_format.hpp"
#include "textio/line_limit.hpp"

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

MapPoint map_point(double lat_given, double lon_given, const SitePosition& site, MarkerRules rules) {
  if (rules == MarkerRules::legacy) return {site.site_lat, site.site_lon};
  MapPoint point;
  point.lat = std::clamp(lat_given, lat_grid.front(), lat_grid.back());
  // Only an infinity is left outside -180 ... 180 by the whole turns.
  point.lon = std::clamp(wrap_longitude(lon_given), -180.0, 180.0);
  return point;
}

std::string albedo_map_name(int month) {
  char name[32];
  std::snprintf(name, sizeof name, "albedo_%02d_494nm.dat", month);
  return name;
}

double read_site_albedo(std::string_view text, const std::string& file_name, double site_lat, double site_lon,
                        std::uint64_t* nonfinite_line) {
  textio::FreeFormatReader reader(file_name, text);
  textio::refuse_long_lines(text, file_name, "albedo map");
  // A row ends with its last line, as a table's does: one that reads on into the next is short.
  reader.watch_rest_of_line(true);
  // The two longitude rows the albedo comes from; every row is read, and only these two are
  // taken to the site's latitude.
  const bool inside = site_lon >= lon_grid.front() && site_lon <= lon_grid.back();
  const std::size_t west =
      inside ? static_cast<std::size_t>(numeric::bracket_index(map_lons, site_lon, lon_grid.data())) : map_lons - 1;
  const std::size_t east = inside ? west + 1 : 0;
  std::array<double, map_lats> row{};
  std::array<double, map_lons> at_site_lat{};
  std::array<std::uint64_t, map_lons> row_line{};
  double slope = 0.0;
  // A row on a line like the last one read whole (digits aside) is as valid, and its values are
  // not needed: it is passed over without converting them, as most of a map's rows are.
  textio::PlainLine model;
  for (int i = 0; i < map_lons; ++i) {
    const bool used = static_cast<std::size_t>(i) == west || static_cast<std::size_t>(i) == east;
    if (!used && reader.pass_over(model)) {
      row_line[static_cast<std::size_t>(i)] = reader.line_finished();
      continue;
    }
    row.fill(0.0);
    const std::size_t row_start = reader.position();
    const std::uint64_t start_line = reader.line();
    reader.read(row);
    if (reader.ran_into_next_line())
      textio::fail_short_row(reader, text.substr(row_start), start_line, reader.line_finished(), row.size(),
                             i + 1 < map_lons ? "the next row" : "the line after it");
    row_line[static_cast<std::size_t>(i)] = reader.line_finished();
    if (used)
      numeric::interp_bracket(map_lats, numeric::InterpMode::linear, site_lat, lat_grid.data(), row.data(),
                              at_site_lat[i], slope);
    model = reader.plain_line(row_start, 0);
  }
  double albedo = 0.0;
  if (inside) {
    numeric::interp_bracket(map_lons, numeric::InterpMode::linear, site_lon, lon_grid.data(), at_site_lat.data(),
                            albedo, slope);
  } else {
    // Across the 180-degree meridian: the last row, at 179.5 E, and the first, at 179.5 W taken
    // as 180.5 E; the same straight line as between any two rows.
    const double west_lon = lon_grid.back();
    const double offset = site_lon > west_lon ? site_lon - west_lon : site_lon - (west_lon - 360.0);
    albedo = numeric::straight_line(offset, lon_grid.front() + 360.0 - west_lon, at_site_lat[west], at_site_lat[east]);
  }
  if (nonfinite_line != nullptr)
    *nonfinite_line = std::isfinite(albedo) ? 0 : std::isfinite(at_site_lat[west]) ? row_line[east] : row_line[west];
  return albedo;
}

int albedo_month(double reduced_day) {
  int month = 0;
  for (int m = 1; m < tables::n_month; ++m)
    if (tables::month_first_days[m] <= reduced_day) month = m;
  return month;
}

}  // namespace o3avk::site
