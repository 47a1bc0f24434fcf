#include "synth.hpp"

#include "parallel/parallel.hpp"
#include "site/albedo_maps.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"
#include "tables/nodes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace o3avk::synth {

namespace {

using tables::n_layers;
constexpr double pi = std::numbers::pi;

using tables::band_centre;
double column_du(int c) { return tables::column_nodes[static_cast<std::size_t>(c)]; }
// +1 in the northern winter months, -1 in its summer: January +1, July -1.
double north_winter(int m) { return std::cos(2 * pi * (m + 0.5) / 12.0); }
// +1 in a hemisphere's winter months, -1 in its summer.
double winterness(double lat, int m) { return lat >= 0 ? north_winter(m) : -north_winter(m); }

std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// precision < 0: the shortest text that reads back as the same double.
void append(std::string& out, double value, std::chars_format format, int precision) {
  char buffer[64];
  const auto r = precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, value)
                               : std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  out.append(buffer, r.ptr);
}

// The generated values; indices are 0-based (albedo node a, wavelength node w, month m, column
// node c, layer j), `band` is 1 ... 18.
bool row_missing(int band, int m, int c) {
  // Polar night: no measurements, no kernel. Band 1 (85 S) misses May to August, band 2 (75 S)
  // June and July; band 18 (85 N) November to February, band 17 (75 N) December and January.
  const int month = m + 1;
  if (band == 1 && month >= 5 && month <= 8) return true;
  if (band == 2 && (month == 6 || month == 7)) return true;
  if (band == 18 && (month >= 11 || month <= 2)) return true;
  if (band == 17 && (month == 12 || month == 1)) return true;
  // Columns the tropics never see.
  if (band >= 8 && band <= 11 && c >= 8) return true;
  return false;
}

// The profile of a (band, month, column node) row, all 60 layers.
std::array<double, n_layers> profile_row(int band, int m, int c) {
  const double lat = band_centre(band);
  const double polar = std::fabs(lat) / 85.0;
  const double z_peak = std::clamp(26.0 - 7.0 * polar + 1.0 * winterness(lat, m) * polar, 18.0, 26.0);
  const double scale = 4.5 + 0.6 * polar;
  // A Chapman layer over a small tropospheric background.
  std::array<double, n_layers> row{};
  double sum = 0.0;
  for (int j = 0; j < n_layers; ++j) {
    const double z = j + 0.5;
    const double u = (z - z_peak) / scale;
    row[j] = std::exp(1.0 - u - std::exp(-u)) + 0.03 * std::exp(-z / 7.0);
    sum += row[j];
  }
  // Layers of 1 km = 1e5 cm: the column of the row is its column node.
  for (double& v : row) v *= column_du(c) * molecules_per_du / (1e5 * sum);
  return row;
}

// The box air-mass factor of layer j, up to a factor common to the row (the kernel is a ratio of
// them): about 0.3 to 0.6 at the ground, more over a brighter ground; largest at 26.5 km, near
// the height from which most of the twilight zenith light is scattered down, below which the
// sunlight's path is slant; small at 60 km, above most of the scattering. Smooth in altitude
// (a continuous slope) and over the nodes of every table dimension: the seasonal terms change
// sign smoothly across the equator.
double box_amf(int band, int a, int w, int m, int c, int j) {
  const double z = j + 0.5;
  const double lat = band_centre(band);
  const double winter = north_winter(m);
  const double low = 0.3 + 0.3 * a * (1.0 - 0.04 * w) + 0.02 * winter * std::sin(lat * pi / 180.0);
  const double peak = 1.15 + 0.1 * winter * lat / 90.0 + 0.02 * w - 0.0002 * (column_du(c) - 350.0) + 0.03 * a;
  if (z < 15.0) {
    const double s = std::sin(pi * z / 30.0);
    return low + (peak - low) * s * s;
  }
  if (z <= 38.0) {
    const double s = std::sin(pi * (z - 15.0) / 23.0);
    return peak + 0.04 * s * s;
  }
  const double u = (z - 38.0) / 14.0;
  return peak * std::exp(-u * u);
}

// The profiles of a band's rows, (month m, column node c) at m * n_column + c.
std::vector<std::array<double, n_layers>> band_profiles(int band) {
  std::vector<std::array<double, n_layers>> profiles;
  for (int m = 0; m < tables::n_month; ++m)
    for (int c = 0; c < tables::n_column; ++c) profiles.push_back(profile_row(band, m, c));
  return profiles;
}
std::size_t profile_index(int m, int c) { return static_cast<std::size_t>(m * tables::n_column + c); }

// The kernels of a band's table, at each node's tables::node_index, 60 layers each: the box
// AMFs divided by the total AMF of the climatology's profile of the same node, M = sum(m x) /
// sum(x) over the layers' partial columns x. So sum(A x) = sum(x): the kernel applied to the a
// priori profile gives back its column, as a retrieval's kernel must. Rows that are missing hold
// the same kernels; the tool never reads them under its default rules.
std::vector<std::array<double, n_layers>> band_kernels(int band) {
  const auto profiles = band_profiles(band);
  std::vector<std::array<double, n_layers>> kernels(tables::n_nodes);
  for (int a = 0; a < tables::n_albedo; ++a)
    for (int w = 0; w < tables::n_wavelength; ++w)
      for (int m = 0; m < tables::n_month; ++m)
        for (int c = 0; c < tables::n_column; ++c) {
          const auto& x = profiles[profile_index(m, c)];
          std::array<double, n_layers> amf{};
          double weighted = 0.0;
          double column = 0.0;
          for (int j = 0; j < n_layers; ++j) {
            amf[j] = box_amf(band, a, w, m, c, j);
            weighted += amf[j] * x[j];
            column += x[j];
          }
          const double total_amf = weighted / column;
          for (double& v : amf) v /= total_amf;
          kernels[tables::node_index(a, w, m, c)] = amf;
        }
  return kernels;
}

double albedo_value(std::uint64_t seed, int month, int lon_cell, int lat_cell) {
  const double lon = lon_cell - 179.5;
  const double lat = lat_cell - 89.5;
  const double noise =
      0.01 * unit_random(seed * 1000003ULL + static_cast<std::uint64_t>((month * 360 + lon_cell) * 180 + lat_cell));
  const double land_index =
      std::sin(lon * pi / 60.0) * std::cos(lat * pi / 45.0) + 0.5 * std::sin((lon + lat) * pi / 90.0);
  if (lat < -66.0) return 0.82 + noise;  // the ice sheet, all year
  const bool land = land_index > 0.3;
  // Snow moves south in the northern winter and back in summer.
  const double snow_line = 62.0 - 14.0 * winterness(lat, month - 1);
  if (land && lat > snow_line) return 0.7 + 0.1 * std::min(1.0, (lat - snow_line) / 10.0) + noise;
  if (!land && lat > 75.0 && winterness(lat, month - 1) > 0) return 0.6 + noise;  // sea ice
  if (land) return 0.12 + 0.08 * (0.5 + 0.5 * std::sin(lon * pi / 30.0)) + noise;
  return 0.06 + noise;
}

}  // namespace

double unit_random(std::uint64_t key) { return static_cast<double>(splitmix(key) >> 11) * 0x1.0p-53; }

std::string table_text(const std::string& title, const TableValue& value, int digits) {
  std::string out;
  out.reserve(120 * (80 + 10 * 61 * 11));
  for (int a = 0; a < tables::n_albedo; ++a)
    for (int w = 0; w < tables::n_wavelength; ++w)
      for (int m = 0; m < tables::n_month; ++m) {
        out += title;
        out += " (synthetic), albedo ";
        append(out, tables::albedo_nodes[static_cast<std::size_t>(a)], std::chars_format::fixed, 1);
        out += ", wavelength ";
        append(out, tables::wavelength_nodes[static_cast<std::size_t>(w)], std::chars_format::fixed, 0);
        out += " nm, month " + std::to_string(m + 1) + "\n";
        for (int c = 0; c < tables::n_column; ++c) {
          for (int p = 0; p <= n_layers; ++p) {
            if (p > 0) out += ' ';
            append(out, value(a, w, m, c, p), std::chars_format::scientific, digits < 0 ? -1 : digits - 1);
          }
          out += '\n';
        }
      }
  return out;
}

std::string map_text(const std::function<double(int lon_cell, int lat_cell)>& value, int decimals) {
  std::string out;
  out.reserve(360 * 180 * 6);
  for (int i = 0; i < 360; ++i) {
    for (int j = 0; j < 180; ++j) {
      if (j > 0) out += ' ';
      append(out, value(i, j), std::chars_format::fixed, decimals);
    }
    out += '\n';
  }
  return out;
}

site::SiteTables site_tables(const SiteValue& avk, const SiteValue& prof) {
  using namespace tables;
  site::SiteTables t;
  t.avk.resize(n_table_values);
  t.prof.resize(n_table_values);
  t.marked.assign(n_table_values, 0);
  for (int c = 0; c < n_column; ++c)
    for (int m = 0; m < n_month; ++m)
      for (int w = 0; w < n_wavelength; ++w)
        for (int a = 0; a < n_albedo; ++a)
          for (int j = 0; j < tables::n_layers; ++j) {
            t.avk[value_index(j, a, w, m, c)] = avk(j, a, w, m, c);
            t.prof[value_index(j, a, w, m, c)] = prof(j, a, w, m, c);
          }
  return t;
}

std::string avk_table_text(int band) {
  const auto kernels = band_kernels(band);
  return table_text("o3 column averaging kernels, latitude band " + std::to_string(band),
                    [band, &kernels](int a, int w, int m, int c, int p) {
                      if (p == 0) return row_missing(band, m, c) ? 0.0 : column_du(c) * molecules_per_du;
                      return kernels[tables::node_index(a, w, m, c)][static_cast<std::size_t>(p - 1)];
                    });
}

std::string prof_table_text(int band) {
  const auto profiles = band_profiles(band);
  return table_text("o3 profile climatology (molec/cm3), latitude band " + std::to_string(band),
                    [&profiles](int, int, int m, int c, int p) {
                      if (p == 0) return column_du(c) * molecules_per_du;
                      return profiles[profile_index(m, c)][static_cast<std::size_t>(p - 1)];
                    });
}

std::string albedo_map_text(std::uint64_t seed, int month) {
  return map_text([seed, month](int i, int j) { return albedo_value(seed, month, i, j); });
}

std::string settings_text(const Options& o) {
  auto real = [](double v) {
    std::string s;
    append(s, v, std::chars_format::general, -1);
    return s;
  };
  return "o3avk run settings (synthetic demonstration data)\n"
         "-------------------------------------------------\n"
         "wavelength (nm), 440 to 580\n" +
         real(o.wavelength) +
         "\n"
         "site latitude (degrees north)\n" +
         real(o.latitude) +
         "\n"
         "site longitude (degrees east)\n" +
         real(o.longitude) +
         "\n"
         "albedo mode: 1 monthly maps, 2 fixed value\n" +
         std::to_string(o.albedo_mode) +
         "\n"
         "fixed ground albedo (mode 2)\n" +
         real(o.ground_albedo) +
         "\n"
         "measurement file\n" +
         o.measurement_file +
         "\n"
         "progress echo: 1 on\n" +
         std::to_string(o.progress_option) +
         "\n"
         "profile unit: 0 vmr, 1 molec/cm3\n" +
         std::to_string(o.unit_option) + "\n";
}

namespace {

// Measurements first ... last - 1 of the list, appended to `out`.
void append_measurements(std::string& out, const Options& o, std::size_t first, std::size_t last) {
  const std::uint64_t base = splitmix(o.seed ^ 0x6d656173ULL);
  for (std::size_t k = first; k < last; ++k) {
    const double year = 2013 + static_cast<double>(k * 12 / std::max<std::size_t>(o.measurements, 1));
    const double day = std::round((1.0 + 365.0 * unit_random(base + 2 * k)) * 100.0) / 100.0;
    const double column = std::round((150.0 + 400.0 * unit_random(base + 2 * k + 1)) * 10.0) / 10.0;
    append(out, year, std::chars_format::fixed, 0);
    out += ' ';
    append(out, day, std::chars_format::fixed, 2);
    out += ' ';
    append(out, column, std::chars_format::fixed, 1);
    out += '\n';
  }
}

}  // namespace

std::string measurement_list_text(const Options& o) {
  std::string out;
  out.reserve(o.measurements * 24);
  append_measurements(out, o, 0, o.measurements);
  return out;
}

std::vector<InputFile> input_files(const Options& options, bool tables, const std::vector<int>& bands) {
  const auto whole = [](std::function<std::string()> text) {
    return [text = std::move(text)](const Put& put) { put(text()); };
  };
  std::vector<InputFile> files;
  files.push_back({"input_file_o3_avk.dat", whole([options] { return settings_text(options); })});
  // A list of any length, in pieces of 65536 measurements: its memory does not grow with it.
  files.push_back({options.measurement_file, [options](const Put& put) {
                     constexpr std::size_t piece = 65536;
                     std::string out;
                     for (std::size_t first = 0; first < options.measurements; first += piece) {
                       out.clear();
                       append_measurements(out, options, first, first + std::min(piece, options.measurements - first));
                       put(out);
                     }
                   }});
  if (!tables) return files;
  std::vector<int> all_bands;
  for (int band = 1; band <= 18; ++band) all_bands.push_back(band);
  for (int band : bands.empty() ? all_bands : bands) {
    files.push_back({tables::avk_table_name(band), whole([band] { return avk_table_text(band); })});
    files.push_back({tables::prof_table_name(band), whole([band] { return prof_table_text(band); })});
  }
  for (int month = 1; month <= 12; ++month)
    files.push_back(
        {site::albedo_map_name(month), whole([seed = options.seed, month] { return albedo_map_text(seed, month); })});
  return files;
}

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::vector<std::function<void()>> jobs;
  jobs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) jobs.emplace_back([&job, i] { job(i); });
  parallel::run_all(jobs, std::min(8u, parallel::usable_processors()));
}

void write_inputs(const std::filesystem::path& dir, const Options& options, bool tables,
                  const std::vector<int>& bands) {
  std::filesystem::create_directories(dir);
  const auto files = input_files(options, tables, bands);
  run_parallel(files.size(), [&](std::size_t i) {
    const auto path = dir / files[i].name;
    std::ofstream file(path, std::ios::binary);
    files[i].write(
        [&](std::string_view piece) { file.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
  });
}

}  // namespace o3avk::synth
