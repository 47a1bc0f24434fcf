/*
 * Builds synthetic input sets for comparing a twilight ozone station with a satellite and a model,
 * all sampled from one known true atmosphere, so the answer of a comparison is known beforehand.
 * make_truth first sets up the evaluator that turns a day and a column into a profile; the
 * measurement list is then computed from it. The file makers return names with functions that hold
 * this state by shared pointers and compute a file's bytes only when called. The vortex set
 * replaces the uniform truth by a column that rises across a meridian and simulates what the
 * station sees along its slanted light path. Without netCDF the same functions exist but make
 * nothing.
 */
#include "comparison_data.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "airmass/airmass.hpp"
#include "evaluate/fast_evaluation.hpp"
#include "files/errors.hpp"
#include "input/measurement_list.hpp"
#include "input/run_settings.hpp"
#include "input/site_inputs.hpp"
#include "product/netcdf_library.hpp"
#include "site/albedo_maps.hpp"
#include "site/earth.hpp"
#include "site/position.hpp"
#include "site/site_tables.hpp"
#include "solar/solar_position.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"
#include "tables/nodes.hpp"
#include "textio/free_format.hpp"

namespace o3avk::synth {

#if O3AVK_HAVE_NETCDF

namespace {

constexpr double pi = std::numbers::pi;
// Days of the year count from 1, so a time t is day t - year_start + 1 and day d starts at
// year_start + d - 1. The conversions below rest on this offset of one.
const double year_start = input::datetime_of(comparison_year, 1.0);  // days since 2000-01-01
constexpr int year_days = 366;
constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Number k of the pseudo-random sequence `stream` that `seed` starts.
double uniform(std::uint64_t seed, std::uint64_t stream, std::uint64_t k) {
  // The stream number sits in the top eight bits and k below them, so the draws of one seed's
  // streams do not overlap: the largest k used, about 7.3e8 for the satellite's noise, is far
  // below 2^56. Streams 1 to 4 are taken (column waves, swath offset, validity, noise); a new use
  // needs a number of its own, or it repeats their values.
  return unit_random(seed * 0x100000001B3ULL + (stream << 56) + k);
}

// ---- A standard atmosphere, hydrostatic with gravity falling off with altitude, on which the
// satellite's and the model's air densities and altitudes agree with what readers derive from
// their pressures and temperatures.
constexpr double boltzmann = 1.380649e-23;     // J/K
constexpr double gas_constant = 8.314462618;   // J/(mol K)
constexpr double molar_mass_air = 28.9644e-3;  // kg/mol, dry air
constexpr double molar_mass_o3 = 47.9982e-3;
constexpr double surface_pressure = 101325.0;                      // Pa, at altitude 0
constexpr double earth_radius = site::harp_earth_radius_km * 1e3;  // m, the sphere the comparison measures on

// The 1976 U.S. Standard Atmosphere's temperature profile, taken in geometric kilometres.
double temperature_at(double z_km) {
  // Layer edges in km and, between them, the lapse rates in K/km. At 15 km the sum is 288.15 - 6.5
  // * 11 + 0 * 4 = 216.65 K.
  static constexpr double base[] = {0, 11, 20, 32, 47, 51, 71, 86};
  static constexpr double lapse[] = {-6.5, 0, 1.0, 2.8, 0, -2.8, -2.0};
  double t = 288.15;
  for (int i = 0; i < 7; ++i) {
    // The part of layer i below z_km. The loop stops at the first layer that starts at or above
    // z_km, so altitudes at or below 0 keep 288.15 K, and those above 86 km keep the 184.65 K
    // reached there.
    const double top = std::min(z_km, base[i + 1]);
    if (top <= base[i]) break;
    t += lapse[i] * (top - base[i]);
  }
  return t;
}

// Pressure and air column over altitude at one latitude. The constructor integrates both upwards
// once, in 10 m steps to 90 km, and the lookups then only interpolate. Satellite and model take
// their air from here, so dividing ozone by air in the writers and multiplying it back in a reader
// uses the same air.
class Atmosphere {
 public:
  explicit Atmosphere(double latitude) {
    // Normal gravity at sea level as a function of latitude, on the WGS 84 ellipsoid: 9.780 m/s2
    // at the equator, 9.832 at the poles.
    const double s2 = std::pow(std::sin(latitude * pi / 180.0), 2);
    const double g0 = 9.7803253359 * (1 + 0.00193185265241 * s2) / std::sqrt(1 - 0.00669437999013 * s2);
    ln_p_.resize(n_steps + 1);
    column_.resize(n_steps + 1);
    ln_p_[0] = std::log(surface_pressure);
    column_[0] = 0;
    auto slope = [&](double z) {  // d ln p / dz, per metre
      const double g = g0 * std::pow(earth_radius / (earth_radius + z), 2);
      return -molar_mass_air * g / (gas_constant * temperature_at(z / 1000));
    };
    // Simpson's rule over each step, for ln p and then for the air column. The slope depends on
    // altitude alone, so ln p at the step's end is known before the densities need it; the density
    // at mid-step takes the mean of the two ln p. Altitudes here are in metres and the column in
    // molecules per m2.
    for (int i = 0; i < n_steps; ++i) {
      const double z = i * step;
      ln_p_[i + 1] = ln_p_[i] + step * (slope(z) + 4 * slope(z + step / 2) + slope(z + step)) / 6;
      const double n0 = density(z, ln_p_[i]);
      const double n1 = density(z + step, ln_p_[i + 1]);
      const double nm = density(z + step / 2, 0.5 * (ln_p_[i] + ln_p_[i + 1]));
      column_[i + 1] = column_[i] + step * (n0 + 4 * nm + n1) / 6;
    }
  }
  // Interpolating ln p rather than p follows the nearly exponential fall of pressure between two
  // grid points.
  double pressure(double z_km) const { return std::exp(at(ln_p_, z_km)); }  // Pa
  // Air molecules per cm3.
  double air_density(double z_km) const { return pressure(z_km) / (boltzmann * temperature_at(z_km)) * 1e-6; }
  // Air molecules per cm2 between two altitudes.
  double air_column(double z0_km, double z1_km) const { return (at(column_, z1_km) - at(column_, z0_km)) * 1e-4; }
  // The inverse of pressure(). ln_p_ falls with altitude, hence the search with greater: it finds
  // the first grid point whose pressure is not above p. Clamping i to 1 ... n_steps keeps i - 1
  // valid: the surface pressure itself finds index 0, is moved to 1 and gets f = 0, altitude 0. A
  // pressure outside the grid is extrapolated along the first or last step.
  double altitude_of(double p) const {  // km, of a pressure in Pa
    const double ln = std::log(p);
    const auto it = std::lower_bound(ln_p_.begin(), ln_p_.end(), ln, std::greater<double>());
    const auto i = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(it - ln_p_.begin(), 1, n_steps));
    const double f = (ln - ln_p_[i - 1]) / (ln_p_[i] - ln_p_[i - 1]);
    return ((static_cast<double>(i) - 1) + f) * step / 1000;
  }

 private:
  static constexpr double step = 10.0;  // m
  static constexpr int n_steps = 9000;  // to 90 km
  static double density(double z, double ln_p) { return std::exp(ln_p) / (boltzmann * temperature_at(z / 1000)); }
  // Linear lookup at an altitude in km. The upper clamp stays just below n_steps so that i is at
  // most 8999 and v[i + 1] exists; altitudes outside 0 ... 90 km get the value at the nearer end.
  static double at(const std::vector<double>& v, double z_km) {
    const double x = std::clamp(z_km * 1000 / step, 0.0, static_cast<double>(n_steps) - 1e-9);
    const auto i = static_cast<std::size_t>(x);
    return v[i] + (x - static_cast<double>(i)) * (v[i + 1] - v[i]);
  }
  // Both have n_steps + 1 entries, entry i at i * step metres: the logarithm of the pressure in
  // Pa, and the air molecules per m2 between the ground and there.
  std::vector<double> ln_p_, column_;
};

// ---- The true atmosphere: horizontally uniform, its ozone column a smooth function of time,
// its profile the station's a priori for that column.

// The ozone column in DU at a time (days since 2000-01-01): a seasonal cycle that peaks in each
// hemisphere's spring, and slow waves of 27 to 60 days. Slow enough that a correlative sample
// a few hours from a measurement sees the measurement's column within 0.2 %.
double true_column(const Options& o, double t) {
  // The mean and the seasonal swing both grow with latitude: 290 +- 8 DU at the equator, 335 +- 63
  // DU at a pole. With at most 6 DU from the three waves the sum stays between 266 and 404 DU,
  // inside the final clamp.
  const double polar = std::min(std::fabs(o.latitude), 90.0) / 90.0;
  const double spring = o.latitude >= 0 ? 85.0 : 268.0;  // days of the year
  double c = 290 + 45 * polar + (8 + 55 * polar) * std::cos(2 * pi * (t - year_start - spring) / 365.25);
  for (int k = 0; k < 3; ++k) {
    // Draw 2k sets the period of wave k and draw 2k + 1 its phase. They depend on the seed alone,
    // so each call sees the same waves and the column is a pure function of time and options.
    const double period = 27 + 33 * uniform(o.seed, 1, 2 * k);
    c += 2.0 * std::sin(2 * pi * (t / period + uniform(o.seed, 1, 2 * k + 1)));
  }
  return std::clamp(c, 180.0, 460.0);
}

// Bin k holds the density between k and k + 1 km. The tail is needed because the satellite's and
// the model's tops, at 10 Pa, lie at about 65 km, above the kernel's last layer.
constexpr int n_bins = 80;                // 1 km, the kernel's 60 and a tail above them
using Bins = std::array<double, n_bins>;  // molecules per cm3

// The evaluator is built on *tables. The tables sit behind a pointer, so moving a Truth leaves
// them at the same address, and they are declared first so that they are destroyed after the
// evaluator.
struct Truth {
  std::unique_ptr<site::SiteTables> tables;
  std::unique_ptr<evaluate::FastEvaluator> evaluator;

  // The a priori of `column` on `day` (of 2020, as o3avk reads it), or, on a day whose tables
  // hold no data (polar night, where the station has no kernel), the a priori of the same column
  // on the nearest day that has one; above 60 km it falls off as between its top two layers.
  Bins profile(double day, double column) const {
    evaluate::Record r;
    // Tries the day itself, then one day later, one earlier, two later and so on, so that of two
    // equally near days the later one wins. From day 10.5 the order is 10.5, 11.5, 9.5, 12.5, and
    // from ten days away only later days remain inside the year.
    for (int away = 0; away <= year_days; ++away)
      for (int sign : {1, -1}) {
        const double d = day + sign * away;
        // For away = 0 both signs give the same day, so one is skipped; days outside 1 ... 366 are
        // not asked of the evaluator.
        if ((away == 0 && sign < 0) || d < 1 || d >= year_days + 1) continue;
        evaluator->evaluate(d, column, r);
        // One missing or non-positive layer rejects the whole day. An accepted day therefore has a
        // positive bins[58] for the division below.
        if (std::all_of(r.prof_nd.begin(), r.prof_nd.end(), [](double v) { return std::isfinite(v) && v > 0; })) {
          Bins bins{};
          std::copy(r.prof_nd.begin(), r.prof_nd.end(), bins.begin());
          // The cap of 0.9 makes the tail fall by at least a tenth per km even where the top two
          // layers rise. With a ratio of 0.8 bin 60 holds 0.8 times bin 59, and bin 79 about 0.012
          // times.
          const double ratio = std::clamp(bins[59] / bins[58], 0.0, 0.9);
          for (int k = tables::n_layers; k < n_bins; ++k) bins[k] = bins[k - 1] * ratio;
          return bins;
        }
      }
    // Reached when no day of the year gives a complete profile for this column.
    throw std::runtime_error("the synthetic tables hold no a priori for the site");
  }
  // The column is that of t itself, even where the shape has to come from another day. A time
  // slightly outside the year, as a pass close to midnight can have, is served by the search in
  // profile.
  Bins at_time(const Options& o, double t) const { return profile(t - year_start + 1, true_column(o, t)); }
};

// The profile at an altitude, linear between the layers' mid-points.
double point_value(const Bins& b, double z_km) {
  // The mid-point of bin k lies at k + 0.5 km, so x counts bins from the first mid-point: 10.75 km
  // gives x = 10.25, bin 10 plus a quarter of the way to bin 11. Below 0.5 km and above 79.5 km
  // the end value holds; capping i at n_bins - 2 keeps b[i + 1] in range at the top.
  const double x = std::clamp(z_km - 0.5, 0.0, n_bins - 1.0);
  const auto i = std::min(static_cast<int>(x), n_bins - 2);
  return b[i] + (x - i) * (b[i + 1] - b[i]);
}
// Molecules per cm2 between two altitudes, each layer holding its value throughout.
double interval_column(const Bins& b, double z0, double z1) {
  // Sums the overlap of each bin with the interval, times 1e5 cm per km. From 2.3 to 3.5 km it
  // takes 0.7 of bin 2 and 0.5 of bin 3. Altitudes beyond the last bin add nothing.
  double sum = 0;
  for (int k = std::max(0, static_cast<int>(z0)); k < n_bins && k < z1; ++k)
    sum += b[k] * std::max(0.0, std::min(z1, k + 1.0) - std::max(z0, static_cast<double>(k))) * 1e5;
  return sum;
}

// Each step needs the one before: the settings give the site, the site its pair of tables, and the
// reduced tables with the monthly albedos the evaluator. All the texts are generated and parsed in
// memory by the same parsers, so the truth carries the rounding of the printed tables too.
Truth make_truth(const Options& o) {
  // The tables as o3avk-synth writes them and o3avk reads them, reduced to the site as o3avk
  // reduces them: the truth is the a priori o3avk gives. The synthetic climatologies integrate
  // to their column nodes and so the a priori to the measured column (within 0.015 %): the
  // truth's column is the station's, and the station sees the truth without error.
  const input::RunSettings settings = input::parse_run_settings(settings_text(o), "input_file_o3_avk.dat");
  const site::SitePosition at = site::locate_site(settings.site_lat_given, settings.site_lon_given);
  const auto pair = tables::pair_tables(at.band_index);
  // The entry's kind picks the generator and is passed on to the parser, so the text and the way
  // it is read agree.
  auto table = [](const tables::PairTable& t) {
    return tables::parse_band_table(
        t.kind == tables::TableKind::kernel ? avk_table_text(t.band) : prof_table_text(t.band), t.name, t.kind);
  };
  // The first two entries of the pair are used as the kernel tables and the last two as the a
  // priori tables; reduce_to_site_latitude takes them in this order.
  const auto avk_lo = table(pair[0]);
  const auto avk_hi = table(pair[1]);
  const auto prof_lo = table(pair[2]);
  const auto prof_hi = table(pair[3]);
  Truth truth;
  truth.tables = std::make_unique<site::SiteTables>(
      site::reduce_to_site_latitude(avk_lo, avk_hi, prof_lo, prof_hi, at, site::MarkerRules::mended));
  // The albedo maps are read at this point and not at the coordinates of the settings.
  const site::MapPoint point =
      site::map_point(settings.site_lat_given, settings.site_lon_given, at, site::MarkerRules::mended);
  // Twelve values indexed from 0, while the maps and their names count months from 1.
  std::array<double, tables::n_month> site_albedo{};
  for (int m = 0; m < tables::n_month; ++m)
    site_albedo[static_cast<std::size_t>(m)] =
        site::read_site_albedo(albedo_map_text(o.seed, m + 1), site::albedo_map_name(m + 1), point.lat, point.lon);
  // Must follow the assignment of truth.tables, which it dereferences.
  truth.evaluator = std::make_unique<evaluate::FastEvaluator>(
      *truth.tables, input::run_constants(settings, choices::RunChoices{}, site_albedo));
  return truth;
}

// ---- The station's measurements: at sunrise and sunset (the sun's centre on the astronomical
// horizon), where the sun rises and sets every day; at polar latitudes at 06:00 and 18:00 local
// mean solar time, every day.
struct Measurement {
  // Day and column are the values read back from the printed line, not the exact ones, so that the
  // truth is computed for the numbers a user of the list will have.
  double day = 0;     // of 2020, as the list holds it
  double column = 0;  // DU, as the list holds it
  std::string line;
};

// The number a reader gets from a printed one: a day of 123.456789 printed with five decimals
// comes back as 123.45679. The result of the parse is not checked, as callers pass only text they
// have just printed from a number.
double read_back(const std::string& text) {
  double v = 0;
  textio::parse_real(text, v);
  return v;
}

// Returns two times for each local day, in ascending order and cut to the year. The vortex set
// picks its month from the same times.
std::vector<double> twilight_times(const Options& o) {
  std::vector<double> times;
  const bool polar = std::fabs(o.latitude) > 66.0;
  auto sza = [&](double t) { return solar::solar_zenith_angle(t, o.latitude, o.longitude); };
  // Bisection, which needs a and b on opposite sides of the horizon; day_night below ensures that.
  // The end a keeps its side throughout, so the same code finds sunrise (night at a) and sunset
  // (day at a). Sixty halvings of half a day go below the resolution of a double at these times.
  auto crossing = [&](double a, double b) {  // sza - 90 changes sign between a and b
    const bool rising = sza(a) > 90;
    for (int i = 0; i < 60; ++i) {
      const double m = 0.5 * (a + b);
      ((sza(m) > 90) == rising ? a : b) = m;
    }
    return 0.5 * (a + b);
  };
  // Local noon is shifted against UT by longitude / 360 days, 0.25 day earlier at 90 E, so local
  // days beyond both ends of the year can reach into it. The erase at the end drops the times that
  // do not.
  for (int d = -1; d <= year_days; ++d) {
    const double noon = year_start + d + 0.5 - o.longitude / 360.0;
    // The sun must be up at noon and down at both midnights, so that each half day holds a
    // crossing. Any day that fails this, at whatever latitude, takes the fixed times a quarter of
    // a day from noon.
    const bool day_night = !polar && sza(noon) < 90 && sza(noon - 0.5) > 90 && sza(noon + 0.5) > 90;
    if (day_night) {
      times.push_back(crossing(noon - 0.5, noon));
      times.push_back(crossing(noon, noon + 0.5));
    } else {
      times.push_back(noon - 0.25);
      times.push_back(noon + 0.25);
    }
  }
  std::sort(times.begin(), times.end());
  std::erase_if(times, [](double t) { return t < year_start || t >= year_start + year_days; });
  return times;
}

std::vector<Measurement> measurements(const Options& o) {
  std::vector<Measurement> list;
  for (double t : twilight_times(o)) {
    char day[32], column[32];
    // Five decimals of a day are steps of 0.86 s. The column is that of the unrounded time, which
    // the slow change of true_column makes no different in its two decimals, or by one unit of the
    // last at most.
    std::snprintf(day, sizeof day, "%.5f", t - year_start + 1);
    std::snprintf(column, sizeof column, "%.2f", true_column(o, t));
    Measurement m;
    m.day = read_back(day);
    m.column = read_back(column);
    if (m.day >= year_days + 1) continue;  // rounded into 2021
    m.line = std::to_string(comparison_year) + " " + day + " " + column + "\n";
    list.push_back(std::move(m));
  }
  return list;
}

// ---- netCDF files in the HARP conventions, made in memory.
using Column = std::pair<int, const std::vector<double>*>;  // a variable and its values
// A file of the HARP conventions, made in memory; one at a time, its values computed before.
struct NcFile : product::MemoryNetcdf {
  // The writers below keep to one order: dimensions, variables and global attributes, then
  // end_definitions, then the values, then bytes. netCDF's classic model takes values only once
  // the definitions are closed.
  explicit NcFile(const std::string& name) : MemoryNetcdf(name) { text(NC_GLOBAL, "Conventions", "HARP-1.0"); }
  // Only the address is handed on, not the length, so the vector must hold exactly as many values
  // as the variable's dimensions multiply to. Values are doubles even for variables defined as
  // NC_INT or NC_FLOAT.
  void put(int var, const std::vector<double>& values) { MemoryNetcdf::put(var, values.data()); }
};

// Where one goes from (lat, lon) `distance` km along `azimuth` (degrees from north) on a sphere.
std::array<double, 2> destination(double lat, double lon, double azimuth, double distance) {
  // The distance as an angle at the sphere's centre. A negative distance goes the opposite way
  // along the same great circle, which the swath uses for its first rows and columns.
  const double d = distance / site::harp_earth_radius_km;
  const double p = lat * pi / 180, a = azimuth * pi / 180;
  // Rounding can carry the sine just past 1 near a pole, where asin would give NaN; hence the
  // clamp.
  const double p2 =
      std::asin(std::clamp(std::sin(p) * std::cos(d) + std::cos(p) * std::sin(d) * std::cos(a), -1.0, 1.0));
  const double l2 =
      lon * pi / 180 + std::atan2(std::sin(a) * std::sin(d) * std::cos(p), std::cos(d) - std::sin(p) * std::sin(p2));
  // The remainder lies in -180 ... 180 with both ends included; the next line turns 180 into -180
  // so that the meridian has one name.
  double lon2 = std::remainder(l2 * 180 / pi, 360.0);
  if (lon2 >= 180) lon2 -= 360;
  return {p2 * 180 / pi, lon2};
}

// Takes off whole months until the rest fits: day 60 leaves 29 after January, which February 2020
// holds, giving 20200229.
std::string date_text(int day_of_year) {  // 2020MMDD, day 1 ... 366
  int m = 0, d = day_of_year;
  while (d > month_days[m]) d -= month_days[m++];
  char out[40];  // room for any int, as the compiler reckons
  std::snprintf(out, sizeof out, "%d%02d%02d", comparison_year, m + 1, d);
  return out;
}

// Shared by all writers of a set, each of which keeps it alive until it has run. air is set only
// for the comparison set; the vortex writers do without it, and it is null there.
struct Setting {
  Options options;
  std::shared_ptr<const Truth> truth;
  std::shared_ptr<const Atmosphere> air;
};

constexpr int satellite_levels = 20;
constexpr double satellite_top = 10.0;             // Pa
constexpr int swath_rows = 81, swath_columns = 5;  // pixels 25 km apart, the rows 1000 km either way
constexpr double pixel_step = 25.0;                // km
// The share of pixels flagged and filled with noise. The README states it as 6 %, in words that do
// not follow this constant.
constexpr double invalid_fraction = 0.06;

// A day's file: one pass of an orbit inclined at 98.2 degrees that crosses the site's region at
// 13:30 local mean solar time, its swath's centre up to 100 km off the site.
std::string satellite_file(const Setting& s, int day_of_year, const std::string& name) {
  const Options& o = s.options;
  // Midnight UT at the start of the file's day.
  const double day0 = year_start + day_of_year - 1;
  double pass = day0 + 13.5 / 24 - o.longitude / 360.0;
  // Brings the pass back into the file's UT day. At 170 W 13:30 local time is 1.0347 days after
  // midnight, which becomes 0.0347, or 00:50 UT, on the same date.
  pass -= std::floor(pass - day0);
  const double inclination = 98.2 * pi / 180;
  // Kept off the poles, where the division by the cosine below would blow up and a heading has no
  // meaning.
  const double lat_c = std::clamp(o.latitude, -89.9, 89.9);
  // The heading of the ascending orbit, from sin(azimuth) = cos(inclination) / cos(latitude):
  // about 8 degrees west of north at the equator. Beyond 81.8 degrees of latitude the orbit does
  // not reach and the ratio passes -1; the clamp then makes the track run due west.
  const double azimuth =
      std::asin(std::clamp(std::cos(inclination) / std::cos(lat_c * pi / 180), -1.0, 1.0)) * 180 / pi;
  // One draw for each day, -100 ... 100 km, moves the whole swath sideways, at right angles to the
  // track.
  const double offset = 200 * uniform(o.seed, 2, static_cast<std::uint64_t>(day_of_year)) - 100;
  const auto centre = destination(lat_c, o.longitude, azimuth + 90, offset);
  const std::size_t n = swath_rows * swath_columns;
  std::vector<double> time(n), lat(n), lon(n), valid(n), index(n), p(n * satellite_levels), t(n * satellite_levels),
      o3(n * satellite_levels), ps(n, surface_pressure / 100), zs(n, 0.0);
  std::array<double, satellite_levels> level_p{}, level_z{}, level_t{}, level_air{};
  // The levels are the same for all pixels, so they are worked out once. They are even in ln p,
  // each at about 0.615 times the pressure of the one below, from 101325 Pa to 10 Pa.
  for (int i = 0; i < satellite_levels; ++i) {
    level_p[i] = surface_pressure * std::pow(satellite_top / surface_pressure, i / (satellite_levels - 1.0));
    level_z[i] = i == 0 ? 0.0 : s.air->altitude_of(level_p[i]);
    level_t[i] = temperature_at(level_z[i]);
    level_air[i] = level_p[i] / (boltzmann * level_t[i]) * 1e-6;
  }
  // Rows run from -1000 to 1000 km, which at 7 km/s puts the ends some 143 s before and after the
  // centre. The truth is the same everywhere, so one profile serves a whole row.
  for (int r = 0; r < swath_rows; ++r) {
    const double along = (r - swath_rows / 2) * pixel_step;
    const auto row = destination(centre[0], centre[1], azimuth, along);
    const double when = pass + along / 7.0 / 86400.0;  // 7 km/s along the track
    const Bins truth = s.truth->at_time(o, when);
    for (int c = 0; c < swath_columns; ++c) {
      const std::size_t k = static_cast<std::size_t>(r * swath_columns + c);
      const auto at = destination(row[0], row[1], azimuth + 90, (c - swath_columns / 2) * pixel_step);
      time[k] = when;
      lat[k] = at[0];
      lon[k] = at[1];
      index[k] = static_cast<double>(k);
      // Unique for each pixel of the year, as k stays below 405. The noise below multiplies it by
      // the number of levels and adds the level, so that no two of its draws coincide.
      const std::uint64_t key = static_cast<std::uint64_t>(day_of_year) * 100000 + k;
      valid[k] = uniform(o.seed, 3, key) < invalid_fraction ? 1 : 0;
      for (int i = 0; i < satellite_levels; ++i) {
        // Pixel first, level second: the order of the {time, vertical} variables, in which the
        // last dimension varies fastest.
        const std::size_t v = k * satellite_levels + static_cast<std::size_t>(i);
        p[v] = level_p[i] / 100;
        t[v] = level_t[i];
        // The truth, 3 % low, as a volume mixing ratio of the air of the same atmosphere; a
        // pixel flagged invalid holds noise.
        o3[v] = valid[k] == 0 ? satellite_factor * point_value(truth, level_z[i]) / level_air[i] * 1e6
                              : 500 * uniform(o.seed, 4, key * satellite_levels + static_cast<std::uint64_t>(i)) - 100;
      }
    }
  }
  NcFile f(name);
  const int dt = f.dim("time", n), dv = f.dim("vertical", satellite_levels);
  const int v_time = f.var("datetime", NC_DOUBLE, {dt}, "days since 2000-01-01", "time of the pixel");
  const int v_lat = f.var("latitude", NC_DOUBLE, {dt}, "degree_north", "latitude of the pixel's centre");
  const int v_lon = f.var("longitude", NC_DOUBLE, {dt}, "degree_east", "longitude of the pixel's centre");
  const int v_p = f.var("pressure", NC_DOUBLE, {dt, dv}, "hPa", "pressure of the levels, bottom up");
  const int v_t = f.var("temperature", NC_DOUBLE, {dt, dv}, "K", "temperature of the levels");
  const int v_o3 =
      f.var("O3_volume_mixing_ratio", NC_FLOAT, {dt, dv}, "ppmv", "ozone volume mixing ratio at the levels");
  const int v_ps = f.var("surface_pressure", NC_DOUBLE, {dt}, "hPa", "pressure at the ground");
  const int v_zs = f.var("surface_altitude", NC_DOUBLE, {dt}, "m", "altitude of the ground");
  const int v_m = f.var("molar_mass", NC_DOUBLE, {dv}, "g/mol", "molar mass of the air (dry)");
  const int v_valid = f.var("validity", NC_INT, {dt}, nullptr, "0 valid; 1 the pixel's ozone is not to be used");
  const int v_index = f.var("index", NC_INT, {dt}, nullptr, "the pixel's number in the file, from 0");
  f.real(NC_GLOBAL, "datetime_start", *std::min_element(time.begin(), time.end()));
  f.real(NC_GLOBAL, "datetime_stop", *std::max_element(time.begin(), time.end()));
  f.text(NC_GLOBAL, "source", "o3avk-synth --comparison: synthetic satellite, the truth 3 % low (demonstration data)");
  f.end_definitions();
  for (const auto& [v, values] : std::initializer_list<Column>{{v_time, &time},
                                                               {v_lat, &lat},
                                                               {v_lon, &lon},
                                                               {v_p, &p},
                                                               {v_t, &t},
                                                               {v_o3, &o3},
                                                               {v_ps, &ps},
                                                               {v_zs, &zs},
                                                               {v_valid, &valid},
                                                               {v_index, &index}})
    f.put(v, *values);
  // One value for each level, as the variable has only the vertical dimension; in g/mol, hence the
  // factor 1000.
  f.put(v_m, std::vector<double>(satellite_levels, molar_mass_air * 1000));
  return f.bytes();
}

constexpr int model_layers = 60;
// Higher than the kernel's 60 km, so the model's layers cover all of the kernel's.
constexpr double model_top = 10.0;  // Pa, 0.1 hPa
constexpr double model_grid = 0.5;  // degrees
constexpr int steps_a_day = 8;      // 3-hourly

// A month of 3-hourly fields at the four grid points around the site, flattened along time;
// the layers top down, each holding the truth's ozone over its altitudes, 4 % high, as a mass
// mixing ratio of its air (dry, the atmosphere holds no water).
std::string model_file(const Setting& s, int month, const std::string& name) {
  // Days before the month, which counts from 0 here: for March, month 2, 31 + 29 = 60.
  int first_day = 0;
  for (int m = 0; m < month; ++m) first_day += month_days[m];
  const Options& o = s.options;
  // The grid line at or south of the site, held at 89.5 at most so that the row north of it does
  // not pass the pole. A site at 47.3 N, 11.2 E gets 47.0 and 47.5 N, 11.0 and 11.5 E.
  const double lat0 = std::min(std::floor(o.latitude / model_grid) * model_grid, 90 - model_grid);
  const double lon_w = std::remainder(o.longitude, 360.0);
  const double lon0 = std::floor(lon_w / model_grid) * model_grid;
  const std::array<std::array<double, 2>, 4> points = {
      {{lat0, lon0}, {lat0, lon0 + model_grid}, {lat0 + model_grid, lon0}, {lat0 + model_grid, lon0 + model_grid}}};
  // Half levels evenly in altitude from the ground to the top; full levels at the mean pressure.
  const double z_top = s.air->altitude_of(model_top);
  std::array<double, model_layers + 1> half_z{}, half_p{};
  // Index k counts from the ground here. The two ends are set rather than looked up, so they are
  // exactly the surface pressure and the model's top, without interpolation error.
  for (int k = 0; k <= model_layers; ++k) {
    half_z[k] = z_top * k / model_layers;
    half_p[k] = k == 0 ? surface_pressure : k == model_layers ? model_top : s.air->pressure(half_z[k]);
  }
  std::array<double, model_layers> full_p{}, full_t{}, air{};
  for (int k = 0; k < model_layers; ++k) {
    // The temperature belongs to the altitude of this mean pressure, not to the layer's middle in
    // altitude, so that pressure and temperature of a full level agree.
    full_p[k] = 0.5 * (half_p[k] + half_p[k + 1]);
    full_t[k] = temperature_at(s.air->altitude_of(full_p[k]));
    air[k] = s.air->air_column(half_z[k], half_z[k + 1]);
  }
  const std::size_t steps = static_cast<std::size_t>(month_days[month] * steps_a_day);
  const std::size_t n = steps * points.size();
  std::vector<double> time(n), lat(n), lon(n), psurf(n, surface_pressure), zs(n, 0.0), p(n * model_layers),
      t(n * model_layers), o3(n * model_layers);
  // The half levels as hybrid coefficients from the top down, as ECMWF gives them: pressure terms
  // above 100 hPa, sigma terms below, a + b p_s the half level's pressure.
  std::vector<double> hyai(model_layers + 1), hybi(model_layers + 1);
  // Turns the order round: j counts from the top. The ground gets b = 1 and a = 0, the top b = 0
  // and a = 10 Pa; a half level at 50662.5 Pa gets b = 40662.5 / 91325 = 0.4453 and a = 5547.6 Pa.
  // Since a is the remainder, a + b * surface_pressure gives the half level back.
  for (int j = 0; j <= model_layers; ++j) {
    const double half = half_p[model_layers - j];
    hybi[j] = std::max(0.0, (half - 10000.0) / (surface_pressure - 10000.0));
    hyai[j] = half - hybi[j] * surface_pressure;
  }
  // Fields at 00:00, 03:00 ... 21:00 UT; January has 31 * 8 = 248 of them and, with four grid
  // points, 992 records.
  for (std::size_t step = 0; step < steps; ++step) {
    const double when = year_start + first_day + static_cast<double>(step) / steps_a_day;
    const Bins truth = s.truth->at_time(o, when);
    // Ozone molecules over air molecules of the same layer, turned into a ratio of masses by
    // 47.9982 / 28.9644 = 1.657. Dividing the layer's columns, not densities at one altitude,
    // keeps the layer's ozone amount.
    std::array<double, model_layers> mmr{};
    for (int k = 0; k < model_layers; ++k)
      mmr[k] =
          model_factor * interval_column(truth, half_z[k], half_z[k + 1]) / air[k] * molar_mass_o3 / molar_mass_air;
    // The four points differ only in their coordinates. Records run through the points within a
    // step, so time does not fall along the file and its first and last entries are the start and
    // stop given below.
    for (std::size_t g = 0; g < points.size(); ++g) {
      const std::size_t r = step * points.size() + g;
      time[r] = when;
      lat[r] = points[g][0];
      lon[r] = points[g][1];
      for (int j = 0; j < model_layers; ++j) {  // j counts from the top
        const int k = model_layers - 1 - j;
        const std::size_t v = r * model_layers + static_cast<std::size_t>(j);
        p[v] = full_p[k];
        t[v] = full_t[k];
        o3[v] = mmr[k];
      }
    }
  }
  NcFile f(name);
  // The name of the third dimension carries its length, 60 + 1, and has to change together with
  // model_layers.
  const int dt = f.dim("time", n), dv = f.dim("vertical", model_layers), dh = f.dim("independent_61", model_layers + 1);
  const int v_time = f.var("datetime", NC_DOUBLE, {dt}, "days since 2000-01-01", "time of the field");
  const int v_lat = f.var("latitude", NC_DOUBLE, {dt}, "degree_north", "latitude of the grid point");
  const int v_lon = f.var("longitude", NC_DOUBLE, {dt}, "degree_east", "longitude of the grid point");
  const int v_p = f.var("pressure", NC_DOUBLE, {dt, dv}, "Pa", "pressure at the full levels, top down");
  const int v_a = f.var("hyai", NC_DOUBLE, {dh}, "Pa", "hybrid coefficient a at the half levels, top down");
  const int v_b = f.var("hybi", NC_DOUBLE, {dh}, "1", "hybrid coefficient b at the half levels, top down");
  const int v_t = f.var("temperature", NC_DOUBLE, {dt, dv}, "K", "temperature at the full levels");
  const int v_o3 = f.var("O3_mass_mixing_ratio", NC_DOUBLE, {dt, dv}, "kg/kg", "ozone mass mixing ratio (dry air)");
  const int v_ps = f.var("surface_pressure", NC_DOUBLE, {dt}, "Pa", "pressure at the ground");
  const int v_zs = f.var("surface_altitude", NC_DOUBLE, {dt}, "m", "altitude of the ground");
  const int v_m = f.var("molar_mass", NC_DOUBLE, {dv}, "g/mol", "molar mass of the air (dry)");
  f.real(NC_GLOBAL, "datetime_start", time.front());
  f.real(NC_GLOBAL, "datetime_stop", time.back());
  f.text(NC_GLOBAL, "source", "o3avk-synth --comparison: synthetic model, the truth 4 % high (demonstration data)");
  f.end_definitions();
  for (const auto& [v, values] : std::initializer_list<Column>{{v_time, &time},
                                                               {v_lat, &lat},
                                                               {v_lon, &lon},
                                                               {v_p, &p},
                                                               {v_a, &hyai},
                                                               {v_b, &hybi},
                                                               {v_t, &t},
                                                               {v_o3, &o3},
                                                               {v_ps, &psurf},
                                                               {v_zs, &zs}})
    f.put(v, *values);
  f.put(v_m, std::vector<double>(model_layers, molar_mass_air * 1000));
  return f.bytes();
}

// The truth at each measurement, as the station's a priori.
std::string truth_file(const Setting& s, const std::vector<Measurement>& list, const std::string& name) {
  const std::size_t n = list.size();
  std::vector<double> time(n), index(n), column(n), nd(n * tables::n_layers), z(tables::n_layers),
      zb(2 * tables::n_layers);
  // The profile is taken for the listed day and column, as o3avk would take it, not through
  // at_time with the exact ones. The tail above the kernel's 60 layers is left out of the file.
  for (std::size_t i = 0; i < n; ++i) {
    time[i] = input::datetime_of(comparison_year, list[i].day);
    index[i] = static_cast<double>(i);
    column[i] = list[i].column;
    const Bins b = s.truth->profile(list[i].day, list[i].column);
    std::copy(b.begin(), b.begin() + tables::n_layers, nd.begin() + static_cast<std::ptrdiff_t>(i * tables::n_layers));
  }
  // Edges as pairs of lower and upper, the layer first: entries 2j and 2j + 1 belong to layer j.
  for (int j = 0; j < tables::n_layers; ++j) {
    z[j] = tables::z_mid[j];
    zb[2 * j] = tables::z_level[j];
    zb[2 * j + 1] = tables::z_level[j + 1];
  }
  NcFile f(name);
  const int dt = f.dim("time", n), dv = f.dim("vertical", tables::n_layers), d2 = f.dim("independent_2", 2);
  const int v_time = f.var("datetime", NC_DOUBLE, {dt}, "days since 2000-01-01", "time of the station's measurement");
  const int v_index = f.var("index", NC_INT, {dt}, nullptr, "the measurement's place in the list, from 0");
  const int v_lat = f.var("latitude", NC_DOUBLE, {}, "degree_north", "the site");
  const int v_lon = f.var("longitude", NC_DOUBLE, {}, "degree_east", "the site");
  const int v_z = f.var("altitude", NC_DOUBLE, {dv}, "km", "mid-points of the kernel's layers");
  const int v_zb = f.var("altitude_bounds", NC_DOUBLE, {dv, d2}, "km", "edges of the kernel's layers");
  const int v_c = f.var("O3_column_number_density", NC_DOUBLE, {dt}, "DU", "the station's column, the truth's");
  const int v_nd = f.var(
      "O3_number_density", NC_DOUBLE, {dt, dv}, "molec/cm3",
      "the true ozone, the a priori of the station's column (on days without a kernel, of the nearest day with one)");
  // An empty list has no front or back; the start of the year stands in for both.
  f.real(NC_GLOBAL, "datetime_start", time.empty() ? year_start : time.front());
  f.real(NC_GLOBAL, "datetime_stop", time.empty() ? year_start : time.back());
  f.text(NC_GLOBAL, "source",
         "o3avk-synth --comparison: the true atmosphere at the station's measurements (demonstration data)");
  f.end_definitions();
  for (const auto& [v, values] : std::initializer_list<Column>{
           {v_time, &time}, {v_index, &index}, {v_z, &z}, {v_zb, &zb}, {v_c, &column}, {v_nd, &nd}})
    f.put(v, *values);
  // Variables without dimensions are scalars and take a vector of one value.
  f.put(v_lat, {s.options.latitude});
  f.put(v_lon, {s.options.longitude});
  return f.bytes();
}

// The figures in the text are written out, among them the two biases, the 405 pixels (81 * 5), the
// level counts and the noise share. They do not follow the constants above, so a change there
// needs one here.
std::string readme_text(const Options& o, std::size_t measurements) {
  char site[64];
  std::snprintf(site, sizeof site, "%g N, %g E", o.latitude, o.longitude);
  return std::string("Demonstration data for comparing the station with a satellite and a model (synthetic)\n\n") +
         "Site " + site + ", seed " + std::to_string(o.seed) + ", the year " + std::to_string(comparison_year) + ".\n" +
         "All files come from one true atmosphere, the same everywhere, whose ozone column changes slowly with\n"
         "time and whose profile is, at every time, the a priori o3avk gives for that column (comparison/truth.nc\n"
         "holds it at each measurement, on the kernel's 60 layers of 1 km). The answer of a comparison is known:\n\n"
         "  satellite  -3 %  (its ozone is the truth times 0.97)\n"
         "  model      +4 %  (its ozone is the truth times 1.04)\n\n"
         "against the station, for the unsmoothed correlative columns over the kernel's layers (0 ... 60 km);\n"
         "the smoothed ones too: the station's kernel gives back the column of its own a priori (to 0.5 %),\n"
         "so that a correlative profile f times the a priori smooths to 1 + (f - 1)(1 +- 0.005) times the column.\n\n"
         "../" +
         o.measurement_file + ": " + std::to_string(measurements) +
         " twilight measurements, year, day and the true column in DU:\n"
         "  at sunrise and sunset; at polar latitudes at 06:00 and 18:00 local mean solar time. On days whose\n"
         "  tables hold no kernel (polar night) o3avk gives no value; there the truth is the a priori of the\n"
         "  column on the nearest day with one.\n"
         "../satellite/S5P_O3_2020MMDD.nc: one file a day, one pass of a sun-synchronous orbit at 13:30 local time\n"
         "  within 100 km of the site (405 pixels, 2000 km of track), 20 pressure levels bottom up, ozone in ppmv;\n"
         "  validity 1 marks pixels whose ozone is noise (6 %).\n"
         "../model/MODEL_O3_2020MM.nc: 3-hourly fields at the four 0.5-degree grid points around the site, flattened\n"
         "  along time, 60 hybrid levels top down to 0.1 hPa, pressure at full levels, the half levels as hybrid\n"
         "  coefficients hyai (Pa) and hybi from the top down (a + b surface_pressure), ozone in kg/kg of dry air.\n"
         "Both give surface_pressure, surface_altitude (0 m) and the molar mass of their air, with which HARP\n"
         "derives their altitudes; their pressures and temperatures follow the 1976 U.S. Standard Atmosphere,\n"
         "hydrostatic, with the ground at 1013.25 hPa.\n";
}

// ---- The vortex edge.

// How far east of the edge's meridian a place lies, km (negative west of it).
double east_of_edge(const Options& o, double lat, double lon) {
  const double r = earth_radius / 1000;
  // The edge's longitude: vortex_edge_km west of the site, turned into degrees along the site's
  // own parallel.
  const double edge = o.longitude - vortex_edge_km / (r * std::cos(o.latitude * pi / 180)) * 180 / pi;
  // The shortest distance on the sphere to the meridian's great circle, with its sign. The
  // remainder keeps the difference in longitude right across the date line.
  return r * std::asin(std::cos(lat * pi / 180) * std::sin(std::remainder(lon - edge, 360.0) * pi / 180));
}

// The true column at a place on a day (days since 2000-01-01, any time of it): the day's column
// of the smooth truth inside the vortex, rising by vortex_step_du over vortex_width_km across the
// edge, the same through the day.
double vortex_column(const Options& o, double t, double lat, double lon) {
  const double x = east_of_edge(o, lat, lon);
  const double half = vortex_width_km / 2;
  // Runs from -1 in the west to 1 in the east along a sine that is flat at both ends, so the
  // column has no kink there. With a half width of 250 km, 125 km east of the edge gives sin(pi /
  // 4) = 0.707.
  const double rise = std::fabs(x) >= half ? (x > 0 ? 1.0 : -1.0) : std::sin(pi / 2 * x / half);
  // The half steps without rise cancel: the result is the smooth column plus half a step times
  // rise, so a step of 100 DU spans -50 to +50 DU about it. Taking the smooth column at 12:00 UT
  // of the day holds it constant from one midnight to the next.
  return true_column(o, std::floor(t) + 0.5) + vortex_step_du / 2 * (rise - 1.0) + vortex_step_du / 2;
}

// Keeps the station's column beside the two true columns it can be compared with; the truth file
// writes all three.
struct VortexMeasurement {
  Measurement listed;
  double above_station = 0, at_centre = 0;  // the true columns there, DU
  Bins truth{};                             // above the station
};

// The station's twilight measurements of the month, each column the truth along its light path:
// the column c whose kernel A and a priori xa give sum A x + sum (1 - A) xa = c, x the truth at
// each layer's air-mass point.
std::vector<VortexMeasurement> vortex_measurements(const Setting& s) {
  const Options& o = s.options;
  // The month's first day of the year, counted from 1: 61 for March 2020, 1 + 31 + 29.
  int first_day = 1;
  for (int m = 0; m + 1 < vortex_month; ++m) first_day += month_days[m];
  const double from = year_start + first_day - 1, to = from + month_days[vortex_month - 1];
  std::vector<VortexMeasurement> list;
  for (double t : twilight_times(o)) {
    if (t < from || t >= to) continue;
    char day[32];
    std::snprintf(day, sizeof day, "%.5f", t - year_start + 1);
    VortexMeasurement m;
    m.listed.day = read_back(day);
    // From the rounded day, so that the sun stands where a reader of the list computes it.
    const double when = input::datetime_of(comparison_year, m.listed.day);
    const airmass::Sun sun{solar::solar_zenith_angle(when, o.latitude, o.longitude),
                           solar::solar_azimuth_angle(when, o.latitude, o.longitude), 0.0};
    const airmass::Geometry geometry{o.wavelength, 0.0, NAN};
    const airmass::Place site{o.latitude, std::remainder(o.longitude, 360.0)};
    // First guess for the iteration: the true column straight above the station.
    double column = vortex_column(o, when, o.latitude, o.longitude);
    const double truth_day = std::floor(m.listed.day) + 0.5;  // the truth's shape holds through the day
    evaluate::Record r;
    airmass::AirMass mass;
    // Solves for the column by repeated substitution: the column sets the kernel and a priori,
    // these the air-mass points, these the truth seen, and that the next column. It ends once a
    // pass changes less than 1e-9 DU, or after 100 passes with the last value.
    for (int iteration = 0; iteration < 100; ++iteration) {
      s.truth->evaluator->evaluate(m.listed.day, column, r);
      mass = airmass::air_mass(site, sun, geometry, r.avk, r.prof_nd);
      double seen = 0;
      for (int k = 0; k < tables::n_layers; ++k) {
        // The profile for the column over this layer's own point, of which only layer k is used.
        // profile works on a Record of its own, so the kernel and a priori in r stay as they are
        // during the sum.
        const double x = s.truth->profile(truth_day, vortex_column(o, when, mass.latitude[k], mass.longitude[k]))[k];
        // What the kernel sees of the truth plus what the a priori fills in, in molecules per cm2:
        // 1e5 cm is the layer's thickness of 1 km. If x equals the a priori, the kernel drops out.
        seen += (r.avk[k] * x + (1 - r.avk[k]) * r.prof_nd[k]) * 1e5;
      }
      const double next = seen / molecules_per_du;
      const bool settled = std::fabs(next - column) < 1e-9;
      column = next;
      if (settled) break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", column);
    m.listed.column = read_back(text);
    m.listed.line = std::to_string(comparison_year) + " " + day + " " + text + "\n";
    m.above_station = vortex_column(o, when, o.latitude, o.longitude);
    // mass is left from the last pass of the iteration, so the centre belongs to the settled
    // column.
    m.at_centre = vortex_column(o, when, mass.centre.latitude, mass.centre.longitude);
    m.truth = s.truth->profile(truth_day, m.above_station);
    list.push_back(std::move(m));
  }
  return list;
}

constexpr int vortex_columns = 61, vortex_rows = 21;  // pixels 30 km apart, 1800 km east to west
constexpr double vortex_pixel_km = 30.0;

// A day's pass: the truth over the grid of pixels around the site, as partial columns on the
// kernel's layers, all at 13:30 local mean solar time.
std::string vortex_satellite_file(const Setting& s, int day_of_month, const std::string& name) {
  const Options& o = s.options;
  // From the day of the month to the day of the year: 1 March gives 61.
  int day_of_year = day_of_month;
  for (int m = 0; m + 1 < vortex_month; ++m) day_of_year += month_days[m];
  // Local time to UT with the longitude in -180 ... 180: at 90 E the pass is at 0.5625 - 0.25 =
  // 0.3125 of the day, 07:30 UT.
  const double when = year_start + day_of_year - 1 + 13.5 / 24 - std::remainder(o.longitude, 360.0) / 360.0;
  const double r = earth_radius / 1000;
  const std::size_t n = vortex_columns * vortex_rows, layers = tables::n_layers;
  std::vector<double> time(n, when), lat(n), lon(n), index(n), column(n * layers), z(layers), bounds(2 * layers);
  // k runs west to east within a row and the rows from south to north. Pixel 0 lies 300 km south
  // and 900 km west of the site; the middle pixel, 640, lies on it.
  for (std::size_t k = 0; k < n; ++k) {
    const double north = (static_cast<double>(k / vortex_columns) - vortex_rows / 2) * vortex_pixel_km;
    const double east = (static_cast<double>(k % vortex_columns) - vortex_columns / 2) * vortex_pixel_km;
    lat[k] = o.latitude + north / r * 180 / pi;
    // All rows use the cosine of the site's latitude, so pixels share their longitudes from row to
    // row and are 30 km apart along the site's parallel.
    lon[k] = std::remainder(o.longitude + east / (r * std::cos(o.latitude * pi / 180)) * 180 / pi, 360.0);
    index[k] = static_cast<double>(k);
    // The shape is that of the middle of the day, as for the station's truth in
    // vortex_measurements; a different time here would set the two apart by more than the column.
    const Bins truth = s.truth->profile(day_of_year + 0.5, vortex_column(o, when, lat[k], lon[k]));
    for (std::size_t j = 0; j < layers; ++j) column[k * layers + j] = truth[j] * 1e5;
  }
  for (std::size_t j = 0; j < layers; ++j) {
    z[j] = tables::z_mid[j];
    bounds[2 * j] = tables::z_level[j];
    bounds[2 * j + 1] = tables::z_level[j + 1];
  }
  NcFile f(name);
  const int dt = f.dim("time", n), dv = f.dim("vertical", layers), d2 = f.dim("independent_2", 2);
  const int v_time = f.var("datetime", NC_DOUBLE, {dt}, "days since 2000-01-01", "time of the pixel");
  const int v_lat = f.var("latitude", NC_DOUBLE, {dt}, "degree_north", "latitude of the pixel's centre");
  const int v_lon = f.var("longitude", NC_DOUBLE, {dt}, "degree_east", "longitude of the pixel's centre");
  const int v_z = f.var("altitude", NC_DOUBLE, {dv}, "km", "mid-points of the layers");
  const int v_zb = f.var("altitude_bounds", NC_DOUBLE, {dv, d2}, "km", "edges of the layers");
  const int v_o3 =
      f.var("O3_column_number_density", NC_DOUBLE, {dt, dv}, "molec/cm2", "ozone partial column of each layer");
  const int v_index = f.var("index", NC_INT, {dt}, nullptr, "the pixel's number in the file, from 0");
  f.real(NC_GLOBAL, "datetime_start", when);
  f.real(NC_GLOBAL, "datetime_stop", when);
  f.text(NC_GLOBAL, "source",
         "o3avk-synth --comparison --vortex-edge: synthetic satellite, the truth (demonstration data)");
  f.end_definitions();
  for (const auto& [v, values] : std::initializer_list<Column>{{v_time, &time},
                                                               {v_lat, &lat},
                                                               {v_lon, &lon},
                                                               {v_z, &z},
                                                               {v_zb, &bounds},
                                                               {v_o3, &column},
                                                               {v_index, &index}})
    f.put(v, *values);
  return f.bytes();
}

// Writes the list as it stands; nothing is evaluated again, which is why the Setting is not used.
std::string vortex_truth_file(const Setting& s, const std::vector<VortexMeasurement>& list, const std::string& name) {
  const std::size_t n = list.size();
  std::vector<double> time(n), column(n), above(n), centre(n), nd(n * tables::n_layers);
  for (std::size_t i = 0; i < n; ++i) {
    time[i] = input::datetime_of(comparison_year, list[i].listed.day);
    column[i] = list[i].listed.column;
    above[i] = list[i].above_station;
    centre[i] = list[i].at_centre;
    std::copy(list[i].truth.begin(), list[i].truth.begin() + tables::n_layers,
              nd.begin() + static_cast<std::ptrdiff_t>(i * tables::n_layers));
  }
  NcFile f(name);
  const int dt = f.dim("time", n), dv = f.dim("vertical", tables::n_layers);
  const int v_time = f.var("datetime", NC_DOUBLE, {dt}, "days since 2000-01-01", "time of the station's measurement");
  const int v_c = f.var("O3_column_number_density", NC_DOUBLE, {dt}, "DU",
                        "the station's column: its kernel over the truth along its light path, its a priori beside it");
  const int v_above = f.var("O3_column_number_density_above_station", NC_DOUBLE, {dt}, "DU",
                            "the true column straight above the station");
  const int v_centre = f.var("O3_column_number_density_at_airmass_centre", NC_DOUBLE, {dt}, "DU",
                             "the true column at the centre of the air mass the measurement saw");
  const int v_nd =
      f.var("O3_number_density", NC_DOUBLE, {dt, dv}, "molec/cm3", "the true ozone straight above the station");
  f.real(NC_GLOBAL, "datetime_start", time.empty() ? year_start : time.front());
  f.real(NC_GLOBAL, "datetime_stop", time.empty() ? year_start : time.back());
  f.text(NC_GLOBAL, "source", "o3avk-synth --comparison --vortex-edge: the truth at the station (demonstration data)");
  f.end_definitions();
  for (const auto& [v, values] : std::initializer_list<Column>{
           {v_time, &time}, {v_c, &column}, {v_above, &above}, {v_centre, &centre}, {v_nd, &nd}})
    f.put(v, *values);
  (void)s;
  return f.bytes();
}

// The step, widths, grid and month are spelled out in the text and have to be kept in line with
// the constants by hand.
std::string vortex_readme_text(const Options& o, std::size_t measurements) {
  char site[64];
  std::snprintf(site, sizeof site, "%g N, %g E", o.latitude, o.longitude);
  return std::string(
             "Demonstration data for comparing a twilight station with a satellite across a vortex edge "
             "(synthetic)\n\n") +
         "Site " + site + ", seed " + std::to_string(o.seed) + ", March " + std::to_string(comparison_year) + ".\n" +
         "The true atmosphere's profile is everywhere the a priori o3avk gives for its column; the column rises by\n"
         "100 DU over 500 km across a meridian 50 km west of the site (low inside the vortex, to the west), and\n"
         "changes slowly from day to day, not within a day.\n\n"
         "../" +
         o.measurement_file + ": " + std::to_string(measurements) +
         " twilight measurements (sunrise and sunset), year, day and the station's column in DU: its kernel over\n"
         "  the truth at each layer's air-mass point (where the sun's straight ray, scattered into the zenith at the\n"
         "  scattering altitude of o3avk's table, crosses the layer), its a priori beside it: what the station\n"
         "  measures of the air it sees. comparison/truth.nc holds it, the truth straight above the station and at\n"
         "  the air mass's centre.\n"
         "../satellite/VORTEX_O3_202003DD.nc: one pass a day at 13:30 local mean solar time, pixels 30 km apart over\n"
         "  1800 km (east to west) by 600 km around the site, the truth itself (no bias), as partial columns on the\n"
         "  kernel's 1 km layers. A comparison finds no bias where it takes the satellite where the station looked:\n"
         "  o3avk-compare --location station, airmass, footprint and layers show what each rule leaves.\n";
}

}  // namespace

bool comparison_available() { return true; }

// The truth and the month's measurements are computed here, at once, as the list, README and truth
// file share them; the satellite files are computed one by one when their functions are called.
std::vector<InputFile> vortex_edge_files(const Options& options) {
  auto s = std::make_shared<Setting>();
  s->options = options;
  s->truth = std::make_shared<Truth>(make_truth(options));
  auto list = std::make_shared<std::vector<VortexMeasurement>>(vortex_measurements(*s));
  std::vector<InputFile> files;
  files.push_back({options.measurement_file, [list](const Put& put) {
                     std::string out;
                     for (const VortexMeasurement& m : *list) out += m.listed.line;
                     put(out);
                   }});
  files.push_back(
      {"comparison/README.txt", [s, list](const Put& put) { put(vortex_readme_text(s->options, list->size())); }});
  files.push_back(
      {"comparison/truth.nc", [s, list](const Put& put) { put(vortex_truth_file(*s, *list, "comparison/truth.nc")); }});
  for (int d = 1; d <= month_days[vortex_month - 1]; ++d) {
    char name[64];
    // The buffer lasts for one turn of the loop, while the function runs later; it therefore
    // captures a string of its own.
    std::snprintf(name, sizeof name, "satellite/VORTEX_O3_%d%02d%02d.nc", comparison_year, vortex_month, d);
    files.push_back(
        {name, [s, d, name = std::string(name)](const Put& put) { put(vortex_satellite_file(*s, d, name)); }});
  }
  return files;
}

// Works like vortex_edge_files but also needs the Atmosphere, for the mixing ratios of satellite
// and model. Since each file's contents depend only on the shared, unchanging Setting and list,
// the functions may be called in any order.
std::vector<InputFile> comparison_files(const Options& options) {
  auto s = std::make_shared<Setting>();
  s->options = options;
  s->truth = std::make_shared<Truth>(make_truth(options));
  s->air = std::make_shared<Atmosphere>(options.latitude);
  auto list = std::make_shared<std::vector<Measurement>>(measurements(options));
  std::vector<InputFile> files;
  files.push_back({options.measurement_file, [list](const Put& put) {
                     std::string out;
                     for (const Measurement& m : *list) out += m.line;
                     put(out);
                   }});
  files.push_back({"comparison/README.txt", [s, list](const Put& put) { put(readme_text(s->options, list->size())); }});
  files.push_back(
      {"comparison/truth.nc", [s, list](const Put& put) { put(truth_file(*s, *list, "comparison/truth.nc")); }});
  // model_file counts months from 0, the file's name from 1.
  for (int m = 0; m < tables::n_month; ++m) {
    char name[64];
    std::snprintf(name, sizeof name, "model/MODEL_O3_%d%02d.nc", comparison_year, m + 1);
    files.push_back({name, [s, m, name = std::string(name)](const Put& put) { put(model_file(*s, m, name)); }});
  }
  for (int d = 1; d <= year_days; ++d) {
    const std::string name = "satellite/S5P_O3_" + date_text(d) + ".nc";
    files.push_back({name, [s, d, name](const Put& put) { put(satellite_file(*s, d, name)); }});
  }
  return files;
}

#else

// The interface stays the same without the library, so callers link either way. They can ask here
// first; the two makers throw a logic_error when called regardless.
bool comparison_available() { return false; }
std::vector<InputFile> comparison_files(const Options&) { throw std::logic_error("this build has no netCDF library"); }
std::vector<InputFile> vortex_edge_files(const Options&) { throw std::logic_error("this build has no netCDF library"); }

#endif

}  // namespace o3avk::synth
