// The comparison with a satellite or a model: the smoothing worked out by hand on small profiles,
// and the pairs and smoothed columns of the tool's products against HARP's own collocation and
// derive_smoothed_column.

#include <gtest/gtest.h>

#if O3AVK_HAVE_HARP && O3AVK_HAVE_NETCDF

#include <netcdf.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "compare/collocation.hpp"
#include "compare/compare_run.hpp"
#include "compare/comparison_output.hpp"
#include "compare/correlative.hpp"
#include "compare/smoothing.hpp"
#include "compare/station.hpp"
#include "files/errors.hpp"
#include "site/earth.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;
using compare::layers;

// A record on the kernel's 1 km layers with a kernel rising with altitude and an a priori of
// 1e17 molec/cm2 in every layer.
compare::StationRecord record(double ground_km) {
  compare::StationRecord r;
  for (std::size_t k = 0; k <= layers; ++k) r.edges[k] = static_cast<double>(k);
  for (std::size_t k = 0; k < layers; ++k) {
    r.avk[k] = 0.25 + 0.0125 * static_cast<double>(k);  // 0.25 ... 0.9875
    r.apriori[k] = 1e17;
  }
  r.ground = ground_km;
  return r;
}

TEST(Compare, SmoothingWorkedOutByHand) {
  const double sum_avk = 60 * 0.25 + 0.0125 * (59 * 60 / 2);  // 37.125
  // One correlative layer of 6e18 molec/cm2 from 0 to 60 km: 1e17 in each kernel layer, the a
  // priori itself, so that the smoothing gives it back.
  const compare::Profile flat{{0.0}, {60.0}, {6e18}, {}, {}};
  const compare::Smoothing same = compare::smooth(record(0.0), flat);
  EXPECT_DOUBLE_EQ(same.smoothed, 6e18);
  EXPECT_DOUBLE_EQ(same.unsmoothed, 6e18);
  EXPECT_EQ(same.apriori_layers, 0);
  EXPECT_EQ(same.underground_fraction, 0.0);
  EXPECT_EQ(same.top, 60.0);

  // Twice the a priori, given top down in two layers of 30 km: sum A x + sum (1 - A) xa.
  const compare::Profile twice{{60.0, 30.0}, {30.0, 0.0}, {6e18, 6e18}, {}, {}};
  const compare::Smoothing doubled = compare::smooth(record(0.0), twice);
  EXPECT_NEAR(doubled.smoothed, sum_avk * 2e17 + (60 - sum_avk) * 1e17, 1e3);
  EXPECT_NEAR(doubled.unsmoothed, 1.2e19, 1e3);

  // A profile topping out at 50.5 km: the layers from 50 km up take the a priori above its top.
  const compare::Profile low_top{{0.0}, {50.5}, {50.5 * 2e17}, {}, {}};
  const compare::Smoothing filled = compare::smooth(record(0.0), low_top);
  EXPECT_EQ(filled.apriori_layers, 10);
  EXPECT_EQ(filled.top, 50.5);
  double expected = 0.0;
  for (std::size_t k = 0; k < layers; ++k) {
    const double a = 0.25 + 0.0125 * static_cast<double>(k);
    const double x = k < 50 ? 2e17 : k == 50 ? 0.5 * 2e17 + 0.5 * 1e17 : 1e17;
    expected += a * x + (1 - a) * 1e17;
  }
  EXPECT_NEAR(filled.smoothed, expected, 1e3);

  // A station 300 m up: its lowest layer counts from 0.3 km, for the profile and the a priori.
  const compare::Smoothing raised = compare::smooth(record(0.3), flat);
  EXPECT_NEAR(raised.underground_fraction, 0.3, 1e-15);
  EXPECT_NEAR(raised.unsmoothed, 6e18 - 0.3e17, 1e3);
  EXPECT_NEAR(raised.smoothed, 6e18 - 0.3e17, 1e3);
}

// The summary's figures, worked out by hand: two pairs a month apart, one pair, a smoothed column
// that does not change (whose correlation is undefined, not "nan"), and three pairs with an
// outlier, whose median and robust spread (1.4826 times the median absolute deviation) stay
// where most pairs are while the mean and standard deviation follow the outlier.
TEST(Compare, TheSummarysFigures) {
  auto row = [](double time, double station, double smoothed, double hours = 0.0, double km = 0.0, int filled = 0) {
    compare::ComparisonRow r;
    r.station_time = time;  // days since 2000-01-01: 7305.5 is 2020-01-01 12:00
    r.station_column = station;
    r.smoothed_column = smoothed;
    r.difference = smoothed - station;
    r.difference_percent = 100.0 * (smoothed - station) / station;
    // What smoothing changes: here the unsmoothed column is 1 DU more.
    r.unsmoothed_difference = smoothed + 1.0 - station;
    r.unsmoothed_difference_percent = 100.0 * (smoothed + 1.0 - station) / station;
    r.hours_apart = hours;
    r.distance_km = km;
    r.apriori_layers = filled;
    return r;
  };
  const struct {
    const char* name;
    std::vector<compare::ComparisonRow> rows;
    std::string lines;
  } cases[] = {
      {"two pairs",
       {row(7305.5, 300, 297), row(7336.5, 310, 313)},
       "smoothed minus station: 0.00 +- 4.24 DU (-0.02 +- 1.39 %), correlation 1.0000\n"
       "  median 0.00 DU (-0.02 %), robust spread 4.45 DU (1.46 %)\n"},
      {"two pairs by month",
       {row(7305.5, 300, 297), row(7336.5, 310, 313)},
       "2020-01: 1 pairs, -3.00 +- 0.00 DU (-1.00 +- 0.00 %), median -3.00 DU (-1.00 %)\n"
       "2020-02: 1 pairs, 3.00 +- 0.00 DU (0.97 +- 0.00 %), median 3.00 DU (0.97 %)\n"},
      {"one pair",
       {row(7305.5, 300, 297)},
       "smoothed minus station: -3.00 +- 0.00 DU (-1.00 +- 0.00 %), correlation undefined (one pair)\n"},
      {"a smoothed column without spread",
       {row(7305.5, 300, 297), row(7305.6, 310, 297)},
       "smoothed minus station: -8.00 +- 7.07 DU (-2.60 +- 2.26 %), correlation undefined (a column without "
       "spread)\n"},
      // Differences -1, 0 and 30 DU of 300: mean 9.67, sd sqrt(620.67 / 2) = 17.62; median 0,
      // absolute deviations 1, 0, 30, their median 1: 1.48 DU.
      {"an outlier",
       {row(7305.5, 300, 299, -2.0, 10.0), row(7305.6, 300, 300, 4.0, 20.0, 3), row(7305.7, 300, 330, 0.0, 30.0)},
       "smoothed minus station: 9.67 +- 17.62 DU (3.22 +- 5.87 %), correlation undefined (a column without spread)\n"
       "  median 0.00 DU (0.00 %), robust spread 1.48 DU (0.49 %)\n"
       "unsmoothed minus station: 10.67 +- 17.62 DU (3.56 +- 5.87 %), median 1.00 DU (0.33 %): smoothing changes "
       "the mean difference by -1.00 DU\n"
       "apart: 2.00 h and 20.0 km on average; 1 pair takes the station's a priori where the correlative has no "
       "value (3 layers in all)\n"},
  };
  for (const auto& c : cases) {
    compare::Comparison comparison;
    comparison.correlative_files = {"model.nc"};
    comparison.rows = c.rows;
    comparison.with_kernel = c.rows.size();
    const std::string summary = compare::comparison_summary(comparison);
    EXPECT_NE(summary.find(c.lines), std::string::npos) << c.name << ":\n" << summary;
  }
}

// --pick mean over two samples 6 h before and after a record, on either side of it: the time
// apart the mean of the absolute values (not 0), the place the mean place, the bottom the higher
// and the top the lower of the two profiles', the columns their means.
TEST(Compare, TheMeanOfSamples) {
  compare::StationRecords station;
  compare::StationRecord r = record(0.0);
  r.datetime = 7305.5;
  r.latitude = 45.5;
  r.longitude = 11.9;
  station.records = {r};
  const compare::Profile low{{0.0}, {50.0}, {5e18}, {}, {}}, high{{2.0}, {55.0}, {5.3e18}, {}, {}};
  const compare::Sample before{7305.25, 45.6, 11.8, low, 3}, after{7305.75, 45.4, 12.0, high, 8};
  for (const compare::Pick pick : {compare::Pick::mean, compare::Pick::nearest}) {
    compare::Collocation collocation(station, {12.0, 300.0, pick});
    collocation.add(0, {before, after});
    const std::vector<compare::Pair> pairs = collocation.pairs();
    ASSERT_EQ(pairs.size(), 1u);
    const compare::Pair& p = pairs[0];
    EXPECT_EQ(p.samples, 2u);
    const double km_before = compare::surface_distance_km(45.5, 11.9, 45.6, 11.8);
    const double km_after = compare::surface_distance_km(45.5, 11.9, 45.4, 12.0);
    if (pick == compare::Pick::nearest) {  // the nearer of the two, with its signed time apart
      const bool after_nearer = km_after < km_before;
      EXPECT_EQ(p.hours_apart, after_nearer ? 6.0 : -6.0);
      EXPECT_EQ(p.latitude, after_nearer ? 45.4 : 45.6);
      EXPECT_EQ(p.index, after_nearer ? 8u : 3u);
      continue;
    }
    EXPECT_DOUBLE_EQ(p.hours_apart, 6.0);
    EXPECT_DOUBLE_EQ(p.distance_km, (km_before + km_after) / 2);
    // The mean place of two is their great circle's midpoint (by the navigators' formula), a
    // little poleward of the mean latitude and toward the place nearer the equator.
    EXPECT_NEAR(p.latitude, 45.5000436264697, 1e-12);
    EXPECT_NEAR(p.longitude, 11.90017760635568, 1e-12);
    EXPECT_EQ(p.smoothing.bottom, 2.0);
    EXPECT_EQ(p.smoothing.top, 50.0);
    EXPECT_EQ(p.smoothing.apriori_layers,
              std::max(compare::smooth(r, low).apriori_layers, compare::smooth(r, high).apriori_layers));
    EXPECT_DOUBLE_EQ(p.smoothing.smoothed, (compare::smooth(r, low).smoothed + compare::smooth(r, high).smoothed) / 2);
    EXPECT_EQ(p.index, 3u);  // the first met
  }
}

// A double variable of the netCDF file `nc` being defined, with its units.
int define_double(int nc, const char* name, const std::vector<int>& dims, const char* units) {
  int id = 0;
  nc_def_var(nc, name, NC_DOUBLE, static_cast<int>(dims.size()), dims.data(), &id);
  nc_put_att_text(nc, id, "units", std::string(units).size(), units);
  return id;
}

// A model in HARP's format on 2 km layers, 10 minutes after each station time and 0.05 degrees
// north: a peak near 22 km over a floor, a little different from one profile to the next.
void write_model(const fs::path& path, const std::vector<double>& times, double lat, double lon) {
  int nc = 0, time = 0, vertical = 0, two = 0;
  ASSERT_EQ(nc_create(path.c_str(), NC_64BIT_OFFSET, &nc), NC_NOERR);
  nc_put_att_text(nc, NC_GLOBAL, "Conventions", 8, "HARP-1.0");
  nc_def_dim(nc, "time", times.size(), &time);
  nc_def_dim(nc, "vertical", 30, &vertical);
  nc_def_dim(nc, "independent_2", 2, &two);
  auto define = [nc](const char* name, std::vector<int> dims, const char* units) {
    return define_double(nc, name, dims, units);
  };
  const int dt = define("datetime", {time}, "days since 2000-01-01");
  const int la = define("latitude", {time}, "degree_north");
  const int lo = define("longitude", {time}, "degree_east");
  const int al = define("altitude", {vertical}, "km");
  const int ab = define("altitude_bounds", {vertical, two}, "km");
  const int o3 = define("O3_number_density", {time, vertical}, "molec/cm3");
  // The time range HARP's products carry, which HARP reads without the data.
  const double start = times.front() + 10.0 / 1440.0, stop = times.back() + 10.0 / 1440.0;
  nc_put_att_double(nc, NC_GLOBAL, "datetime_start", NC_DOUBLE, 1, &start);
  nc_put_att_double(nc, NC_GLOBAL, "datetime_stop", NC_DOUBLE, 1, &stop);
  nc_enddef(nc);
  std::vector<double> t, lats, lons, mid, bounds, density;
  for (std::size_t i = 0; i < times.size(); ++i) {
    t.push_back(times[i] + 10.0 / 1440.0);
    lats.push_back(lat + 0.05);
    lons.push_back(lon);
    for (int k = 0; k < 30; ++k) {
      const double z = 2.0 * k + 1.0;
      density.push_back(4e12 * std::exp(-std::pow((z - 22.0 - static_cast<double>(i % 5)) / 7.0, 2)) + 1e10);
    }
  }
  for (int k = 0; k < 30; ++k) {
    mid.push_back(2.0 * k + 1.0);
    bounds.push_back(2.0 * k);
    bounds.push_back(2.0 * k + 2.0);
  }
  nc_put_var_double(nc, dt, t.data());
  nc_put_var_double(nc, la, lats.data());
  nc_put_var_double(nc, lo, lons.data());
  nc_put_var_double(nc, al, mid.data());
  nc_put_var_double(nc, ab, bounds.data());
  nc_put_var_double(nc, o3, density.data());
  nc_close(nc);
}

// The smoothed columns of the library equal HARP's derive_smoothed_column, polar night and all,
// in either station unit.
TEST(Compare, SmoothedColumnsAreHarps) {
  if (!testing::have("harpcollocate") || !testing::have("harpconvert"))
    GTEST_SKIP() << "HARP's tools are not installed";
  for (const double lat : {45.5, 78.9}) {
    for (const int unit : {0, 1}) {
      const std::string row = std::to_string(lat) + " unit " + std::to_string(unit);
      testing::TempDir dir;
      synth::Options o;
      o.latitude = lat;
      o.longitude = 11.9;
      o.unit_option = unit;
      std::string list;  // a measurement a day at 7:12 UT, so that each pairs with one model sample
      for (int d = 1; d <= 90; ++d)
        list += "2020 " + std::to_string(4 * d) + ".3 " + std::to_string(200 + 3 * d) + "\n";
      testing::write_site_inputs(dir.path(), o, list);
      fs::create_directory(dir / "products");
      const auto run = testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf products/station.nc");
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<double> times = testing::nc_variable(dir / "products/station.nc", "datetime");
      fs::create_directory(dir / "model");
      write_model(dir / "model/model.nc", times, lat, 11.9);

      ASSERT_EQ(testing::run_in(dir.path(),
                                "harpcollocate -d 'datetime 1 [h]' -d 'point_distance 100 [km]' model "
                                "products collocation.csv")
                    .status,
                0);
      const auto harp =
          testing::run_in(dir.path(),
                          "harpconvert -a 'collocate_left(\"collocation.csv\");derive_smoothed_column("
                          "O3_column_number_density {time} [molec/cm2], altitude [km], \"collocation.csv\", b, "
                          "\"products\")' model/model.nc smoothed.nc");
      ASSERT_EQ(harp.status, 0) << harp.err;
      const std::vector<double> by_harp = testing::nc_variable(dir / "smoothed.nc", "O3_column_number_density");
      ASSERT_EQ(by_harp.size(), times.size()) << row;

      const compare::StationRecords station =
          compare::read_station({(dir / "products/station.nc").string()}, {"products/station.nc"});
      compare::Collocation collocation(station, {1.0, 100.0, compare::Pick::nearest});
      collocation.add(0, compare::read_correlative((dir / "model/model.nc").string(), "model/model.nc", "").samples);
      const std::vector<compare::Pair> pairs = collocation.pairs();
      std::size_t compared = 0, night = 0;
      double worst = 0.0;
      for (const compare::Pair& p : pairs) {
        const compare::StationRecord& r = station.records[p.record];
        ASSERT_EQ(p.index, r.index) << row;  // model sample i follows station record i
        ASSERT_EQ(p.samples, 1u) << row;
        EXPECT_NEAR(p.smoothing.smoothed, by_harp[r.index], 1e-9 * std::fabs(by_harp[r.index]))
            << row << " " << r.index;
        worst = std::max(worst, std::fabs(p.smoothing.smoothed / by_harp[r.index] - 1.0));
        ++compared;
      }
      for (const double v : by_harp) night += std::isnan(v) ? 1 : 0;
      // Every record with a kernel paired; those without one (polar night) are HARP's NaN.
      EXPECT_EQ(compared, station.records.size()) << row;
      EXPECT_EQ(night, station.without_kernel) << row;
      EXPECT_EQ(compared + night, times.size()) << row;
      EXPECT_GT(compared, 30u) << row;
      std::printf("%s: %zu smoothed columns, HARP's within %.1e (relative)\n", row.c_str(), compared, worst);
      if (lat > 70) {
        EXPECT_GT(night, 0u) << row;
      }
    }
  }
}

// A correlative that is the station's own a priori, on its layers, at its times: smoothed, it
// gives back the column of the a priori, which the station's tables made for the measured column,
// so that the difference is what the a priori itself leaves (a few 1e-6), in the station's Dobson
// unit. HARP's, 1.4e-4 larger, would show -0.014 % here.
TEST(Compare, TheAprioriAsCorrelativeGivesTheStationsColumn) {
  testing::TempDir dir;
  synth::Options o;
  o.latitude = 45.5;
  o.longitude = 11.9;
  std::string list;
  for (int d = 1; d <= 20; ++d) list += "2020 " + std::to_string(10 * d) + ".3 " + std::to_string(240 + 7 * d) + "\n";
  testing::write_site_inputs(dir.path(), o, list);
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf station.nc").status, 0);
  const std::vector<double> times = testing::nc_variable(dir / "station.nc", "datetime");
  const std::vector<double> apriori = testing::nc_variable(dir / "station.nc", "O3_number_density_apriori");
  int nc = 0, time = 0, vertical = 0, two = 0;
  ASSERT_EQ(nc_create((dir / "apriori.nc").c_str(), NC_64BIT_OFFSET, &nc), NC_NOERR);
  nc_put_att_text(nc, NC_GLOBAL, "Conventions", 8, "HARP-1.0");
  nc_def_dim(nc, "time", times.size(), &time);
  nc_def_dim(nc, "vertical", 60, &vertical);
  nc_def_dim(nc, "independent_2", 2, &two);
  const int ids[] = {define_double(nc, "datetime", {time}, "days since 2000-01-01"),
                     define_double(nc, "latitude", {time}, "degree_north"),
                     define_double(nc, "longitude", {time}, "degree_east"),
                     define_double(nc, "altitude_bounds", {vertical, two}, "km"),
                     define_double(nc, "O3_number_density", {time, vertical}, "molec/cm3")};
  nc_enddef(nc);
  std::vector<double> bounds;
  for (int k = 0; k < 60; ++k) bounds.insert(bounds.end(), {double(k), double(k + 1)});
  const std::vector<double> values[] = {times, std::vector<double>(times.size(), 45.5),
                                        std::vector<double>(times.size(), 11.9), bounds, apriori};
  for (std::size_t v = 0; v < std::size(ids); ++v) nc_put_var_double(nc, ids[v], values[v].data());
  nc_close(nc);

  compare::CompareOptions options;
  options.station = (dir / "station.nc").string();
  options.correlative = {(dir / "apriori.nc").string()};
  const compare::Comparison c = compare::compare_inputs(compare::comparison_inputs(options), options);
  ASSERT_EQ(c.rows.size(), times.size());
  for (const compare::ComparisonRow& r : c.rows) {
    EXPECT_EQ(r.apriori_layers, 0);
    EXPECT_EQ(r.hours_apart, 0.0);
    EXPECT_NEAR(r.smoothed_column / r.station_column, 1.0, 2e-5) << r.station_index;
    EXPECT_NEAR(r.unsmoothed_column / r.station_column, 1.0, 2e-5) << r.station_index;
  }
}

// A model as centres deliver one: on pressure levels with temperature, no altitude, ozone as a
// volume mixing ratio (ppmv) or a mass mixing ratio (kg/kg) without humidity, its levels from
// the ground up or from the top down, its half levels as pressure bounds or as hybrid
// coefficients (from the top down, as ECMWF gives them). An isothermal atmosphere at 250 K, 60
// levels to 0.1 hPa.
enum class Halves { none, bounds, hybrid };
void write_pressure_model(const fs::path& path, bool top_down, bool mass, Halves halves = Halves::none,
                          double top_hpa = 0.101325) {
  int nc = 0, time = 0, vertical = 0, two = 0, half = 0;
  ASSERT_EQ(nc_create(path.c_str(), NC_64BIT_OFFSET, &nc), NC_NOERR);
  nc_put_att_text(nc, NC_GLOBAL, "Conventions", 8, "HARP-1.0");
  nc_def_dim(nc, "time", 2, &time);
  nc_def_dim(nc, "vertical", 60, &vertical);
  nc_def_dim(nc, "independent_2", 2, &two);
  nc_def_dim(nc, "independent_61", 61, &half);
  auto define = [nc](const char* name, std::vector<int> dims, const char* units) {
    return define_double(nc, name, dims, units);
  };
  const int dt = define("datetime", {time}, "days since 2000-01-01");
  const int la = define("latitude", {time}, "degree_north");
  const int lo = define("longitude", {time}, "degree_east");
  const int pr = define("pressure", {time, vertical}, "hPa");
  const int pb = halves == Halves::bounds ? define("pressure_bounds", {time, vertical, two}, "hPa") : -1;
  const int ha = halves == Halves::hybrid ? define("hyai", {half}, "Pa") : -1;
  const int hb = halves == Halves::hybrid ? define("hybi", {half}, "1") : -1;
  const int te = define("temperature", {time, vertical}, "K");
  const int ps = define("surface_pressure", {time}, "hPa");
  const int o3 =
      define(mass ? "O3_mass_mixing_ratio" : "O3_volume_mixing_ratio", {time, vertical}, mass ? "kg/kg" : "ppmv");
  nc_enddef(nc);
  const double t[] = {7305.3, 7306.3}, lat[] = {45.5, 45.5}, lon[] = {11.9, 11.9}, surface[] = {1013.25, 1013.25};
  std::vector<double> p, bounds, temperature, ozone;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 60; ++k) {
      const int level = top_down ? 59 - k : k;
      const double span = top_hpa / 1013.25;
      const double pressure = 1013.25 * std::pow(span, (level + 0.5) / 60.0);            // hPa, up to the top
      const double vmr = 8.0 * std::exp(-std::pow(std::log(pressure / 30.0), 2) / 2.0);  // ppmv, a peak near 30 hPa
      p.push_back(pressure);
      temperature.push_back(250.0);
      ozone.push_back(mass ? vmr * 1e-6 * 47.9982 / 28.9644 : vmr);
      // The half levels, each layer's lower bound first, top down as the levels are.
      const double lower = 1013.25 * std::pow(span, level / 60.0), upper = 1013.25 * std::pow(span, (level + 1) / 60.0);
      bounds.push_back(top_down ? upper : lower);
      bounds.push_back(top_down ? lower : upper);
    }
  if (pb >= 0) nc_put_var_double(nc, pb, bounds.data());
  if (ha >= 0) {
    // Pressure terms above 100 hPa, sigma terms below, summing to the same half levels.
    std::vector<double> a, b;
    for (int j = 0; j <= 60; ++j) {
      const double p = 1013.25 * std::pow(top_hpa / 1013.25, (60 - j) / 60.0);  // hPa
      const double sigma = std::max(0.0, (p - 100.0) / (1013.25 - 100.0));
      b.push_back(sigma);
      a.push_back((p - sigma * 1013.25) * 100.0);
    }
    nc_put_var_double(nc, ha, a.data());
    nc_put_var_double(nc, hb, b.data());
  }
  nc_put_var_double(nc, dt, t);
  nc_put_var_double(nc, la, lat);
  nc_put_var_double(nc, lo, lon);
  nc_put_var_double(nc, ps, surface);
  nc_put_var_double(nc, pr, p.data());
  nc_put_var_double(nc, te, temperature.data());
  nc_put_var_double(nc, o3, ozone.data());
  nc_close(nc);
}

// Levels from the top down, and a mass mixing ratio without humidity, give the profile of the
// same model from the ground up in ppmv: layers rising, columns positive and the same.
TEST(Compare, VerticalOrderAndQuantities) {
  testing::TempDir dir;
  struct Form {
    const char* name;
    bool top_down, mass;
  } forms[] = {{"bottom_up_vmr.nc", false, false}, {"top_down_vmr.nc", true, false}, {"top_down_mmr.nc", true, true}};
  std::vector<compare::CorrelativeFile> read;
  for (const Form& f : forms) {
    write_pressure_model(dir / f.name, f.top_down, f.mass);
    read.push_back(compare::read_correlative((dir / f.name).string(), f.name, ""));
  }
  ASSERT_EQ(read[0].warnings.size(), 2u);  // dry air, sea level
  EXPECT_EQ(read[0].warnings[0], "no humidity: the air taken as dry (molar mass 28.9644 g/mol)");
  // Levels without bounds: densities at rising altitudes, integrated between them.
  const compare::Profile& base = read[0].samples.at(0).profile;
  ASSERT_EQ(base.altitude.size(), 60u);
  EXPECT_TRUE(base.column.empty());
  for (std::size_t j = 0; j < base.altitude.size(); ++j) {
    EXPECT_GT(base.density[j], 0.0) << j;
    if (j > 0) {
      EXPECT_GT(base.altitude[j], base.altitude[j - 1]) << j;
    }
  }
  const double total = compare::levels_column(base, 0.0, base.altitude.back());
  // Some 8 ppmv at the peak: a column of a few hundred DU, the top level near 65 km.
  EXPECT_GT(total / 2.6867e16, 100.0);
  EXPECT_LT(total / 2.6867e16, 1000.0);
  EXPECT_GT(base.altitude.back(), 55.0);
  for (std::size_t f = 1; f < read.size(); ++f) {
    const compare::Profile& other = read[f].samples.at(0).profile;
    ASSERT_EQ(other.altitude.size(), base.altitude.size()) << forms[f].name;
    for (std::size_t j = 0; j < base.altitude.size(); ++j) {
      EXPECT_NEAR(other.density[j], base.density[j], 1e-9 * base.density[j]) << forms[f].name << " " << j;
      EXPECT_NEAR(other.altitude[j], base.altitude[j], 1e-9) << forms[f].name << " " << j;
    }
  }
}

TEST(Compare, LevelsIntegratedBetweenThem) {
  // 1e12 molec/cm3 at 0 km, 3e12 at 10 km, 1e12 at 20 km: linear between them.
  const compare::Profile p{{}, {}, {}, {0.0, 10.0, 20.0}, {1e12, 3e12, 1e12}};
  EXPECT_NEAR(compare::levels_column(p, 0.0, 20.0), 4e13 * 1e5, 1e3);
  EXPECT_NEAR(compare::levels_column(p, 5.0, 6.0), 2.1e12 * 1e5, 1e3);  // the mean density over 5 ... 6 km
  // Below the lowest level nothing: the lowest level's density is not held down to the ground.
  EXPECT_EQ(compare::levels_column(p, -1.0, 0.0), 0.0);
  // On the kernel's layers, above the top level the a priori.
  const compare::Smoothing s = compare::smooth(record(0.0), p);
  EXPECT_EQ(s.bottom, 0.0);
  EXPECT_EQ(s.top, 20.0);
  EXPECT_EQ(s.apriori_layers, 40);
  EXPECT_NEAR(s.unsmoothed, 4e18 + 40 * 1e17, 1e4);
  // The same levels 2.5 km up, and one without a value: the a priori below the lowest level and
  // on both sides of the missing one, never zero ozone.
  const compare::Profile raised{{}, {}, {}, {2.5, 12.5, 17.5, 22.5}, {1e12, 3e12, NAN, 1e12}};
  const compare::Smoothing r = compare::smooth(record(0.0), raised);
  EXPECT_EQ(r.bottom, 2.5);
  EXPECT_EQ(r.top, 12.5);
  EXPECT_EQ(r.apriori_layers, 60 - 10 + 1);  // 0 ... 3 km, 12 ... 60 km
  // 2e13 molec/cm3 km between 2.5 and 12.5 km; 2.5 km and 47.5 km of the a priori's 1e17 per km.
  EXPECT_NEAR(r.unsmoothed, 2e13 * 1e5 + 50 * 1e17, 1e4);
}

// A model whose top is 10 hPa, some 34 km up: the kernel's layers above it take the station's a
// priori, and the comparison says how many. A file without a vertical axis is one line.
TEST(Compare, TopsAndAxes) {
  testing::TempDir dir;
  write_pressure_model(dir / "low.nc", false, false, Halves::bounds, 10.0);
  const compare::CorrelativeFile low = compare::read_correlative((dir / "low.nc").string(), "low.nc", "");
  const compare::Smoothing s = compare::smooth(record(0.0), low.samples.at(0).profile);
  const double scale_height = 8.314462618 * 250.0 / (28.9644e-3 * 9.80619920) / 1000.0;  // km
  EXPECT_NEAR(s.top, scale_height * std::log(1013.25 / 10.0), 0.5);
  EXPECT_EQ(s.apriori_layers, 60 - static_cast<int>(std::floor(s.top)));
  EXPECT_GT(s.apriori_layers, 20);

  int nc = 0, time = 0, vertical = 0;
  ASSERT_EQ(nc_create((dir / "flat.nc").c_str(), NC_64BIT_OFFSET, &nc), NC_NOERR);
  nc_put_att_text(nc, NC_GLOBAL, "Conventions", 8, "HARP-1.0");
  nc_def_dim(nc, "time", 1, &time);
  nc_def_dim(nc, "vertical", 3, &vertical);
  const int ids[] = {define_double(nc, "datetime", {time}, "days since 2000-01-01"),
                     define_double(nc, "latitude", {time}, "degree_north"),
                     define_double(nc, "longitude", {time}, "degree_east"),
                     define_double(nc, "O3_number_density", {time, vertical}, "molec/cm3")};
  nc_enddef(nc);
  const double values[][3] = {{7305.3}, {45.5}, {11.9}, {1e12, 2e12, 1e12}};
  for (std::size_t v = 0; v < std::size(ids); ++v) nc_put_var_double(nc, ids[v], values[v]);
  nc_close(nc);
  try {
    compare::read_correlative((dir / "flat.nc").string(), "flat.nc", "");
    ADD_FAILURE() << "no vertical axis, no failure";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()),
              "flat.nc: holds no vertical axis: altitude, geopotential height or pressure along time and vertical");
  }
}

// With the pressure at the layers' bounds, the layers lie between half levels: for an isothermal
// atmosphere their altitudes are H ln(p_s / p), H = R T / (M g), and the air in them
// N_A (p_lower - p_upper) / (M g), g decreasing with height by 2 z / R. The column then agrees
// with that of the levels alone (integrated between them, up to the top level) to within 1 %.
TEST(Compare, LayersBetweenHalfLevels) {
  testing::TempDir dir;
  write_pressure_model(dir / "half.nc", true, false, Halves::bounds);
  write_pressure_model(dir / "levels.nc", false, false);
  const compare::CorrelativeFile half = compare::read_correlative((dir / "half.nc").string(), "half.nc", "");
  const compare::CorrelativeFile levels = compare::read_correlative((dir / "levels.nc").string(), "levels.nc", "");
  const compare::Profile& p = half.samples.at(0).profile;
  const double g = 9.80619920;  // WGS84 normal gravity at 45.5 N, sea level (to 1e-5)
  const double scale_height = 8.314462618 * 250.0 / (28.9644e-3 * g) / 1000.0;  // km
  ASSERT_EQ(p.column.size(), 60u);
  EXPECT_EQ(p.lower[0], 0.0);
  for (std::size_t k = 0; k < 60; ++k) {
    const double lower = 1013.25 * std::pow(1e-4, static_cast<double>(k) / 60.0);
    const double upper = 1013.25 * std::pow(1e-4, static_cast<double>(k + 1) / 60.0);
    const double height = scale_height * std::log(1013.25 / upper);
    EXPECT_NEAR(p.upper[k], height, 0.012 * height) << k;
    const double vmr = 8e-6 * std::exp(-std::pow(std::log(1013.25 * std::pow(1e-4, (k + 0.5) / 60.0) / 30.0), 2) / 2.0);
    const double air = 6.02214076e23 * (lower - upper) * 100.0 / (28.9644e-3 * g) * 1e-4;
    // g aloft is less than at sea level, by 2 z / R to first order.
    const double aloft = 1.0 - 2.0 * (p.lower[k] + p.upper[k]) / 2.0 / site::earth_radius_km;
    EXPECT_NEAR(p.column[k], vmr * air / aloft, 1e-3 * vmr * air) << k;
  }
  double with_bounds = 0.0;
  for (double c : p.column) with_bounds += c;
  const compare::Profile& at_levels = levels.samples.at(0).profile;
  const double without = compare::levels_column(at_levels, 0.0, at_levels.altitude.back());
  EXPECT_NEAR(with_bounds / without, 1.0, 0.01);
  std::printf("the column between half levels is %.4f times that of the levels alone\n", with_bounds / without);
}

// A model as centres deliver one, its levels top down and its half levels as hybrid
// coefficients, gives the layers and columns of the same model from the ground up with pressure
// bounds; so do the other pairings of orders and forms.
TEST(Compare, HalfLevelsInEitherOrderAndForm) {
  testing::TempDir dir;
  struct Form {
    const char* name;
    bool top_down;
    Halves halves;
  } forms[] = {{"bottom_up_bounds.nc", false, Halves::bounds},
               {"top_down_hybrid.nc", true, Halves::hybrid},
               {"bottom_up_hybrid.nc", false, Halves::hybrid},
               {"top_down_bounds.nc", true, Halves::bounds}};
  std::vector<compare::Profile> profiles;
  for (const Form& f : forms) {
    write_pressure_model(dir / f.name, f.top_down, true, f.halves);
    profiles.push_back(compare::read_correlative((dir / f.name).string(), f.name, "").samples.at(1).profile);
  }
  const compare::Profile& base = profiles[0];
  ASSERT_EQ(base.column.size(), 60u);
  const double smoothed = compare::smooth(record(0.0), base).smoothed;
  for (std::size_t f = 1; f < profiles.size(); ++f) {
    const compare::Profile& p = profiles[f];
    ASSERT_EQ(p.column.size(), 60u) << forms[f].name;
    for (std::size_t k = 0; k < 60; ++k) {
      EXPECT_GT(p.column[k], 0.0) << forms[f].name << " " << k;
      EXPECT_NEAR(p.column[k], base.column[k], 1e-10 * base.column[k]) << forms[f].name << " " << k;
      EXPECT_NEAR(p.upper[k], base.upper[k], 1e-9) << forms[f].name << " " << k;
    }
    EXPECT_NEAR(compare::smooth(record(0.0), p).smoothed, smoothed, 1e-12 * smoothed) << forms[f].name;
  }
  // Coefficients that are not one more than the levels are refused in one line.
  if (!testing::have("ncks")) GTEST_SKIP() << "NCO is not installed";
  write_pressure_model(dir / "short.nc", true, true, Halves::hybrid);
  ASSERT_EQ(testing::run_in(dir.path(), "ncks -O -h -d independent_61,0,59 short.nc short.nc").status, 0);
  try {
    compare::read_correlative((dir / "short.nc").string(), "short.nc", "");
    ADD_FAILURE() << "60 coefficients for 60 levels, no failure";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()),
              "short.nc: hyai and hybi are taken as the hybrid coefficients of the half levels: "
              "61 of each expected (the levels and one), found 60 and 60");
  }
}

// A model's grid, as HARP ingests GRIB fields (latitude and longitude dimensions of their own),
// is read as its points: time first, then latitude, then longitude, each with its own profile.
TEST(Compare, AGridReadAsItsPoints) {
  testing::TempDir dir;
  int nc = 0, time = 0, lat = 0, lon = 0, vertical = 0, two = 0;
  ASSERT_EQ(nc_create((dir / "grid.nc").c_str(), NC_64BIT_OFFSET, &nc), NC_NOERR);
  nc_put_att_text(nc, NC_GLOBAL, "Conventions", 8, "HARP-1.0");
  nc_def_dim(nc, "time", 2, &time);
  nc_def_dim(nc, "latitude", 2, &lat);
  nc_def_dim(nc, "longitude", 3, &lon);
  nc_def_dim(nc, "vertical", 30, &vertical);
  nc_def_dim(nc, "independent_2", 2, &two);
  const int ids[] = {define_double(nc, "datetime", {time}, "days since 2000-01-01"),
                     define_double(nc, "latitude", {lat}, "degree_north"),
                     define_double(nc, "longitude", {lon}, "degree_east"),
                     define_double(nc, "altitude_bounds", {vertical, two}, "km"),
                     define_double(nc, "O3_number_density", {time, lat, lon, vertical}, "molec/cm3")};
  nc_enddef(nc);
  std::vector<double> bounds, density;
  for (int k = 0; k < 30; ++k) {
    bounds.push_back(2.0 * k);
    bounds.push_back(2.0 * k + 2.0);
  }
  for (int point = 0; point < 12; ++point)
    for (int k = 0; k < 30; ++k) density.push_back(1e11 * (point + 1));
  const std::vector<double> values[] = {{7305.0, 7305.5}, {45.0, 46.0}, {11.0, 12.0, 13.0}, bounds, density};
  for (std::size_t v = 0; v < std::size(ids); ++v) nc_put_var_double(nc, ids[v], values[v].data());
  nc_close(nc);

  const std::vector<compare::Sample> samples =
      compare::read_correlative((dir / "grid.nc").string(), "grid.nc", "").samples;
  ASSERT_EQ(samples.size(), 12u);
  for (std::size_t j = 0; j < samples.size(); ++j) {
    const compare::Sample& s = samples[j];
    EXPECT_EQ(s.index, j);
    EXPECT_EQ(s.datetime, j < 6 ? 7305.0 : 7305.5) << j;
    EXPECT_EQ(s.latitude, j / 3 % 2 == 0 ? 45.0 : 46.0) << j;
    EXPECT_EQ(s.longitude, 11.0 + static_cast<double>(j % 3)) << j;
    ASSERT_EQ(s.profile.column.size(), 30u) << j;
    EXPECT_DOUBLE_EQ(s.profile.column[7], 1e11 * static_cast<double>(j + 1) * 2e5) << j;  // 2 km in cm
  }
}

// A station folder at 45.5 N, 11.9 E with a measurement a day in January 2020 and its product
// station.nc (made with `station_options`), and a model in model/ 10 minutes after each.
void station_and_model(const fs::path& dir, const std::string& station_options = "") {
  synth::Options o;
  o.latitude = 45.5;
  o.longitude = 11.9;
  std::string list;
  for (int d = 1; d <= 30; ++d) list += "2020 " + std::to_string(d) + ".3 " + std::to_string(250 + d) + "\n";
  testing::write_site_inputs(dir, o, list);
  ASSERT_EQ(testing::run_in(dir, O3AVK_BINARY, "--netcdf station.nc " + station_options).status, 0);
  fs::create_directory(dir / "model");
  write_model(dir / "model/model.nc", testing::nc_variable(dir / "station.nc", "datetime"), 45.5, 11.9);
}

// The program as a user meets it: the outputs, and one line for what it cannot do.
TEST(Compare, TheProgram) {
  testing::TempDir dir;
  station_and_model(dir.path(), "--site-altitude 300");
  testing::write_file(dir / "empty.nc", "");

  const auto run =
      testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, "station.nc model -o out.nc --csv out.csv --time 1");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.substr(0, run.out.find('\n', run.out.find('\n') + 1) + 1),
            "station unknown (45.50 N, 11.90 E, 300 m): 1 product, records 2020-01-01 to 2020-01-30\n"
            "30 pairs: the station records with a correlative sample, of 30 with a kernel (0 without one skipped: "
            "polar night)\n");
  const std::string table = testing::read_file(dir / "out.csv");
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "station_index,station_product,station_time,station_column,smoothed_column,unsmoothed_column,difference,"
            "difference_percent,hours_apart,distance_km,samples,underground_fraction,apriori_layers,top_altitude_km,"
            "correlative_file,correlative_index,bottom_altitude_km,correlative_latitude,correlative_longitude,"
            "location,centre_distance_km,solar_azimuth_angle");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 31);
  EXPECT_NE(table.find("\n0,\"station.nc\",2020-01-01T07:12:00Z,251,"), std::string::npos) << table.substr(0, 400);
  // A station 300 m up: 0.3 of its lowest layer lies underground.
  const std::vector<double> underground = testing::nc_variable(dir / "out.nc", "underground_fraction");
  ASSERT_EQ(underground.size(), 30u);
  EXPECT_NEAR(underground[0], 0.3, 1e-12);
  EXPECT_EQ(testing::nc_variable(dir / "out.nc", "station_index")[29], 29.0);
  if (testing::have("harpcheck")) {
    EXPECT_EQ(testing::run_in(dir.path(), "harpcheck out.nc").status, 0);
  }

  // The filter leaves the first ten samples out; each sample keeps its number in the file as
  // delivered, so that a pair still joins the model sample that follows its station record. A
  // file of another year is not read.
  std::vector<double> next_year = testing::nc_variable(dir / "station.nc", "datetime");
  for (double& t : next_year) t += 400.0;
  fs::create_directory(dir / "later");
  write_model(dir / "later/model.nc", next_year, 45.5, 11.9);
  const auto filtered = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY,
                                        "station.nc model later -o filtered.nc --time 1 --filter 'index >= 10'");
  ASSERT_EQ(filtered.status, 0) << filtered.err;
  EXPECT_NE(filtered.out.find("\n20 correlative samples read from 1 file, 10 left out by the filter, 0 without an "
                              "ozone profile; 1 file (30 samples) outside the station's period not read\n"),
            std::string::npos)
      << filtered.out;
  const std::vector<double> station_index = testing::nc_variable(dir / "filtered.nc", "station_index");
  const std::vector<double> correlative_index = testing::nc_variable(dir / "filtered.nc", "correlative_index");
  ASSERT_EQ(station_index.size(), 20u);
  EXPECT_EQ(station_index, correlative_index);
  EXPECT_EQ(station_index[0], 10.0);

  const struct {
    const char* args;
    int status;
    const char* err;
  } refused[] = {
      {"station.nc", 2, "o3avk-compare: a station product and at least one correlative file are needed"},
      {"station.nc model", 2,
       "o3avk-compare: -o names the comparison's product, --csv its table: at least one of them is needed"},
      {"station.nc model -o out.nc --pick median", 2, "o3avk-compare: --pick takes nearest or mean, found 'median'"},
      {"station.nc model -o out.nc --time 0", 2, "o3avk-compare: --time needs a positive number, found '0'"},
      {"station.nc model -o model/model.nc", 2,
       "o3avk-compare: -o: model/model.nc is the correlative file model/model.nc, which the comparison reads; the "
       "output needs a name of its own"},
      {"station.nc model -o out.nc --csv ./out.nc", 2, "o3avk-compare: --csv: ./out.nc is the product of -o"},
      {"station.nc model -o out.csv", 1,
       "o3avk-compare: out.csv: is not a netCDF file, so the product does not replace it; choose another name"},
      {"station.nc station.nc -o x.nc", 1,
       "o3avk-compare: station.nc: holds no ozone profile: O3_number_density, O3_volume_mixing_ratio, "
       "O3_mass_mixing_ratio or O3_column_number_density along time and vertical"},
      {"station.nc empty.nc -o x.nc", 1, "o3avk-compare: empty.nc: cannot be read as a HARP product: "},
      {"model/model.nc model -o x.nc", 1,
       "o3avk-compare: model/model.nc: is not a station product of o3avk: it has no O3_column_number_density_avk"},
      // No pair: where the two lie in time, and how near they came (10 minutes and 0.05 degrees).
      {"station.nc model -o x.nc --time 0.05", 1,
       "o3avk-compare: no station record of 30 with a kernel has a correlative sample within 0.05 h and 300 km among "
       "30 samples: nothing is written (the station's records 2020-01-01 to 2020-01-30; the correlative files' "
       "2020-01-01 to 2020-01-30; the nearest in time 0.167 h apart, at 5.56 km; none within 0.05 h)"},
      {"station.nc later -o x.nc", 1,
       "o3avk-compare: no station record of 30 with a kernel has a correlative sample within 12 h and 300 km among 0 "
       "samples: nothing is written (the station's records 2020-01-01 to 2020-01-30; the correlative files' "
       "2021-02-04 to 2021-03-05)"},
      {"station.nc model -o x.nc --filter 'latitude < 0'", 1,
       "o3avk-compare: no station record of 30 with a kernel has a correlative sample within 12 h and 300 km among 0 "
       "samples: nothing is written"},
      {"station.nc empty.nc model -o x.nc", 1, "o3avk-compare: empty.nc: cannot be read as a HARP product: "},
      // Where the samples are looked for, and what goes with it.
      {"station.nc model -o x.nc --location north", 2,
       "o3avk-compare: --location takes station, airmass, footprint or layers, found 'north'"},
      {"station.nc model -o x.nc --location footprint --distance 100", 2,
       "o3avk-compare: --location footprint takes the samples inside each footprint, not those within a distance: "
       "--distance does not apply"},
      {"station.nc model -o x.nc --pick nearest --location footprint", 2,
       "o3avk-compare: --location footprint takes the mean of the samples inside each footprint: --pick nearest does "
       "not apply"},
      {"station.nc model -o x.nc --location layers --pick mean", 2,
       "o3avk-compare: --location layers takes each layer from the sample nearest its air-mass point: --pick mean "
       "does not apply"},
      {"station.nc model -o x.nc --pairs ./x.nc", 2,
       "o3avk-compare: --pairs: ./x.nc is the product of -o; each output needs a name of its own"},
      {"station.nc model --pairs x.csv", 2,
       "o3avk-compare: -o names the comparison's product, --csv its table: at least one of them is needed"},
      {"before.nc model -o x.nc --location layers", 1,
       "o3avk-compare: before.nc: has no airmass_centre_latitude: --location layers places the pairs by each "
       "record's air mass, which o3avk's products hold only since it places them; make the product again with this "
       "o3avk"},
  };
  // A station product made before the air masses, as HARP writes it without them.
  const bool before =
      testing::have("harpconvert") && testing::run_in(dir.path(),
                                                      "harpconvert -a 'exclude(airmass_centre_latitude)' station.nc "
                                                      "before.nc")
                                              .status == 0;
  // An archive with a file that is not one: --keep-going skips it, with a warning, and counts it.
  const auto kept =
      testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, "station.nc empty.nc model --keep-going --csv k.csv");
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err.substr(0, 80), "o3avk-compare: warning: empty.nc: skipped (--keep-going): cannot be read as a HA");
  EXPECT_NE(kept.out.find("; 1 file skipped: not readable or not brought to the layers (--keep-going)\n"),
            std::string::npos)
      << kept.out;
  EXPECT_EQ(testing::read_file(dir / "k.csv"), table);  // the table alone, as with the product
  // And a file cut short, refused already where its time range is read.
  const std::string whole = testing::read_file(dir / "model/model.nc");
  testing::write_file(dir / "cut.nc", whole.substr(0, whole.size() / 2));
  const auto cut =
      testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, "station.nc cut.nc model --keep-going --csv k.csv");
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.err, "o3avk-compare: warning: cut.nc: skipped (--keep-going): is truncated: " +
                         std::to_string(whole.size() / 2) + " bytes, where its header needs " +
                         std::to_string(whole.size()) + "\n");
  EXPECT_FALSE(fs::exists(dir / "x.nc"));

  for (const auto& r : refused) {
    if (std::string(r.args).rfind("before.nc", 0) == 0 && !before) continue;
    const auto result = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, r.args);
    EXPECT_EQ(result.status, r.status) << r.args << ": " << result.err;
    EXPECT_EQ(result.err.substr(0, std::string(r.err).size()), r.err) << r.args;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << r.args << ": " << result.err;
    EXPECT_FALSE(fs::exists(dir / "x.nc")) << r.args;
    EXPECT_FALSE(fs::exists(dir / "x.csv")) << r.args;
  }
  EXPECT_TRUE(before || !testing::have("harpconvert"));
}

// The rows of a CSV table with a header line, as the values of the columns `names`, each row's
// joined by "|" (the fields unquoted).
std::set<std::string> csv_rows(const std::string& text, const std::vector<std::string>& names) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  for (std::istringstream h(line); std::getline(h, line, ',');) header.push_back(line);
  std::vector<std::size_t> at;
  for (const std::string& name : names)
    at.push_back(static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin()));
  std::set<std::string> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    for (std::istringstream f(line); std::getline(f, line, ',');) {
      if (line.size() >= 2 && line.front() == '"') line = line.substr(1, line.size() - 2);
      fields.push_back(line);
    }
    std::string row;
    for (std::size_t k : at) row += (k < fields.size() ? fields[k] : "?") + "|";
    rows.insert(row);
  }
  return rows;
}

// The pairs of --location footprint are those of harpcollocate's point-in-area on the station
// product's own footprints, exactly: a month of the demonstration's satellite at 45.5 N (June, the
// swath's passes nearest the footprints), and at 78.9 N (March), where the sun's azimuth swings,
// footprints grow wide and some twilight records have no air mass (the sun too low).
TEST(Compare, TheFootprintsPairsAreHarpsPointInArea) {
  if (!testing::have("harpcollocate")) GTEST_SKIP() << "HARP's tools are not installed";
  for (const auto& [site, month, days] :
       {std::tuple{"--lat 45.5 --lon 7.25", "06", 30}, std::tuple{"--lat 78.9 --lon 11.9", "03", 31}}) {
    SCOPED_TRACE(site);
    testing::TempDir dir;
    ASSERT_EQ(testing::run_in(dir.path(), O3AVK_SYNTH_BINARY, std::string(". --comparison --force ") + site).status, 0);
    ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf station.nc").status, 0);
    fs::create_directory(dir / "month");
    for (int d = 1; d <= days; ++d) {
      const std::string name = "S5P_O3_2020" + std::string(month) + (d < 10 ? "0" : "") + std::to_string(d) + ".nc";
      fs::create_symlink(dir / "satellite" / name, dir / "month" / name);
    }
    const auto ours = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY,
                                      "station.nc month --location footprint --filter 'validity == 0' --csv c.csv "
                                      "--pairs p.csv");
    ASSERT_EQ(ours.status, 0) << ours.err;
    const auto harps = testing::run_in(
        dir.path(), "harpcollocate --point-in-area-xy -d 'datetime 12 [h]' -aa 'validity == 0' month station.nc h.csv");
    ASSERT_EQ(harps.status, 0) << harps.err;
    const std::set<std::string> used =
        csv_rows(testing::read_file(dir / "p.csv"),
                 {"station_index", "station_product", "correlative_file", "correlative_index"});
    const std::set<std::string> found =
        csv_rows(testing::read_file(dir / "h.csv"), {"index_b", "source_product_b", "source_product_a", "index_a"});
    EXPECT_GT(used.size(), 50u);
    EXPECT_TRUE(used == found) << used.size() << " pairs here, " << found.size() << " HARP's";
    // Each pair averages its samples: as many as the table says.
    const std::set<std::string> pairs = csv_rows(testing::read_file(dir / "c.csv"), {"station_index", "samples"});
    std::size_t samples = 0;
    for (const std::string& row : pairs) samples += std::stoul(row.substr(row.find('|') + 1));
    EXPECT_EQ(samples, used.size());
  }
}

// A number of the README's text as it prints it: a minus sign for a minus.
double readme_number(const std::string& text) {
  const std::string minus = "\u2212";
  const std::size_t at = text.find(minus);
  return at == std::string::npos ? std::stod(text) : -std::stod(text.substr(at + minus.size()));
}

// The vortex edge of o3avk-synth: the station's columns the truth along its light path, a
// satellite of the truth itself. Collocating at the station leaves tens of DU, of opposite signs
// at sunrise and at sunset; each location rule closer to where the measurement looked leaves
// less, each layer at its own point hardly any: the README's table, as the runs give it.
TEST(Compare, TheVortexEdgeByEachLocationRule) {
  testing::TempDir dir;
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_SYNTH_BINARY, ". --comparison --vortex-edge --force").status, 0);
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf station.nc").status, 0);
  EXPECT_EQ(testing::names_in(dir / "satellite").size(), 31u);
  EXPECT_FALSE(fs::exists(dir / "model"));
  // Sunrise and sunset of each day of March 2020 at 60 N.
  const std::vector<double> zenith = testing::nc_variable(dir / "station.nc", "solar_zenith_angle");
  const std::vector<double> azimuth = testing::nc_variable(dir / "station.nc", "solar_azimuth_angle");
  ASSERT_EQ(zenith.size(), 62u);
  for (std::size_t i = 0; i < zenith.size(); ++i) {
    EXPECT_NEAR(zenith[i], 90.0, 0.01) << i;
    EXPECT_EQ(azimuth[i] < 180.0, i % 2 == 0) << i;
  }
  std::map<std::string, std::array<double, 2>> found;  // the mean difference, sunrise and sunset
  for (const char* where : {"station", "airmass", "footprint", "layers"}) {
    const auto run = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY,
                                     std::string("station.nc satellite --csv c.csv --location ") + where);
    ASSERT_EQ(run.status, 0) << where << ": " << run.err;
    double sunrise = NAN, sunset = NAN;
    const std::size_t line = run.out.find("\nthe sun in the east (sunrise): 31 pairs, ");
    ASSERT_NE(line, std::string::npos) << run.out;
    ASSERT_EQ(std::sscanf(run.out.c_str() + line,
                          "\nthe sun in the east (sunrise): 31 pairs, %lf +- %*f DU (%*f +- "
                          "%*f %%); in the west (sunset): 31 pairs, %lf",
                          &sunrise, &sunset),
              2)
        << run.out;
    found[where] = {sunrise, sunset};
  }
  // Each rule nearer the light path leaves less, on either side.
  for (int side = 0; side < 2; ++side) {
    EXPECT_GT(std::fabs(found["station"][side]), 20.0);
    EXPECT_LT(std::fabs(found["airmass"][side]), std::fabs(found["station"][side]) / 2);
    EXPECT_LT(std::fabs(found["footprint"][side]), std::fabs(found["airmass"][side]));
    EXPECT_LT(std::fabs(found["layers"][side]), 0.5);
  }
  EXPECT_LT(found["station"][0], 0.0);  // the air outside the vortex, seen at sunrise, is richer
  EXPECT_GT(found["station"][1], 0.0);
  // The README's table.
  std::istringstream readme(testing::read_file(std::string(O3AVK_SOURCE_DIR) + "/README.md"));
  std::size_t rows = 0;
  for (std::string line; std::getline(readme, line);) {
    for (const auto& [where, biases] : found) {
      const std::string start = "| `" + where + "` | ";
      if (line.rfind(start, 0) != 0 || line.find(" DU |") == std::string::npos) continue;
      std::istringstream cells(line.substr(start.size()));
      std::string sunrise, sunset;
      std::getline(cells, sunrise, '|');
      std::getline(cells, sunset, '|');
      EXPECT_NEAR(readme_number(sunrise), biases[0], 0.005) << line;
      EXPECT_NEAR(readme_number(sunset), biases[1], 0.005) << line;
      ++rows;
    }
  }
  EXPECT_EQ(rows, 4u);
}

// The bytes of two products, but for the history attribute's value (its time, and the command
// line's -j): "" where they are the same, or where they differ first.
std::string product_difference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  const std::size_t tool = a.find(" [o3avk-"), end = a.find(" -j ", tool);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !(tool != std::string::npos && i + 20 >= tool && i < end + 5))
      return "byte " + std::to_string(i);
  return "";
}

// The demonstration's year of satellite files, with an empty and a truncated file among them, and
// the model's months beside them: the correlative files read by four processes give what one
// process gives, the table, the product's data and attributes, the summary and the warnings, for
// either pick and every location rule.
TEST(Compare, WorkersGiveWhatOneProcessGives) {
  testing::TempDir dir;
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_SYNTH_BINARY, ". --comparison --force").status, 0);
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf station.nc").status, 0);
  fs::create_directory(dir / "broken");
  testing::write_file(dir / "broken/empty.nc", "");
  const std::string whole = testing::read_file(dir / "satellite/S5P_O3_20200105.nc");
  testing::write_file(dir / "broken/half.nc", whole.substr(0, whole.size() / 2));
  testing::write_file(dir / "broken/later_empty.nc", "");
  for (const char* how :
       {"--pick nearest", "--pick mean", "--location airmass", "--location footprint", "--location layers"}) {
    SCOPED_TRACE(how);
    std::string product[2], table[2], pairs[2], out[2], err[2];
    for (int k = 0; k < 2; ++k) {
      const auto run = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY,
                                       std::string("station.nc satellite broken model --keep-going -o c.nc --csv "
                                                   "c.csv --pairs p.csv ") +
                                           how + (k == 0 ? " -j 1" : " -j 4"));
      ASSERT_EQ(run.status, 0) << run.err;
      product[k] = testing::read_file(dir / "c.nc");
      table[k] = testing::read_file(dir / "c.csv");
      pairs[k] = testing::read_file(dir / "p.csv");
      out[k] = run.out;
      err[k] = run.err;
    }
    EXPECT_EQ(product_difference(product[0], product[1]), "");
    EXPECT_TRUE(table[0] == table[1]);
    EXPECT_TRUE(pairs[0] == pairs[1]);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(err[0], err[1]);
    EXPECT_NE(err[0].find("\no3avk-compare: warning: broken/half.nc: skipped (--keep-going): is truncated: "),
              std::string::npos)
        << err[0];
    EXPECT_NE(out[0].find("; 3 files skipped: not readable"), std::string::npos) << out[0];
    const std::string location = std::string(how).find("--location") == 0 ? std::string(how).substr(11) : "station";
    EXPECT_NE(out[0].find("\nlocation: " + location + ", "), std::string::npos) << out[0];
    // Every record pairs (with the model's 3-hourly fields) but where a footprint holds no sample.
    if (location != "footprint") {
      EXPECT_EQ(std::count(table[0].begin(), table[0].end(), '\n'), 733);
    }
  }
}

// A netCDF file's variables and global attributes, each as its bytes, but for the history.
std::map<std::string, std::string> product_contents(const fs::path& path) {
  std::map<std::string, std::string> contents;
  int nc = 0, variables = 0, attributes = 0;
  if (nc_open(path.c_str(), NC_NOWRITE, &nc) != NC_NOERR) return contents;
  nc_inq_nvars(nc, &variables);
  for (int v = 0; v < variables; ++v) {
    char name[NC_MAX_NAME + 1];
    nc_type type = NC_NAT;
    int dims = 0, dim[NC_MAX_VAR_DIMS];
    nc_inq_var(nc, v, name, &type, &dims, dim, nullptr);
    std::size_t n = 1, length = 0;
    for (int d = 0; d < dims; ++d) n *= (nc_inq_dimlen(nc, dim[d], &length), length);
    std::size_t size = 0;
    nc_inq_type(nc, type, nullptr, &size);
    std::string bytes(n * size, '\0');
    nc_get_var(nc, v, bytes.data());
    contents[std::string("variable ") + name] = bytes;
  }
  nc_inq_natts(nc, &attributes);
  for (int a = 0; a < attributes; ++a) {
    char name[NC_MAX_NAME + 1];
    nc_inq_attname(nc, NC_GLOBAL, a, name);
    std::size_t length = 0, size = 0;
    nc_type type = NC_NAT;
    nc_inq_att(nc, NC_GLOBAL, name, &type, &length);
    nc_inq_type(nc, type, nullptr, &size);
    std::string bytes(length * size, '\0');
    nc_get_att(nc, NC_GLOBAL, name, bytes.data());
    if (std::string(name) != "history") contents[std::string("attribute ") + name] = bytes;
  }
  nc_close(nc);
  return contents;
}

// January's satellite files in two and in three parts, a record paired in two of them (24 h
// apart at most): the merged parts give one run's table, summary and product (but for its
// history), bit for bit with the nearest sample, to 1e-12 with the mean; parts of other
// comparisons are refused, each in one line.
TEST(Compare, MergedPartsGiveOneRun) {
  testing::TempDir dir;
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_SYNTH_BINARY, ". --comparison --force").status, 0);
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf station.nc").status, 0);
  std::vector<std::string> days;
  for (int d = 1; d <= 31; ++d)
    days.push_back("satellite/S5P_O3_202001" + std::string(d < 10 ? "0" : "") + std::to_string(d) + ".nc");
  auto files = [&](int from, int to) {
    std::string list;
    for (int d = from; d < to; ++d) list += " " + days[static_cast<std::size_t>(d)];
    return list;
  };
  const std::string criteria = " --time 24 --filter 'validity == 0'";
  for (const char* how :
       {"--pick nearest", "--pick mean", "--location airmass", "--location footprint", "--location layers"}) {
    SCOPED_TRACE(how);
    const std::string options = criteria + " " + how;
    // The nearest samples, and each layer's, merge bit for bit; the means to the last digits.
    const bool exact = std::string(how) != "--pick mean" && std::string(how) != "--location footprint";
    const auto one = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY,
                                     "station.nc" + files(0, 31) + options + " -o one.nc --csv one.csv");
    ASSERT_EQ(one.status, 0) << one.err;
    // A footprint's pairs are few (the footprints are narrow, the swath too): no part of a single
    // day, which might hold none.
    const bool footprint = std::string(how) == "--location footprint";
    const std::vector<std::vector<int>> cut_lists = footprint
                                                        ? std::vector<std::vector<int>>{{0, 12, 31}, {0, 20, 31}}
                                                        : std::vector<std::vector<int>>{{0, 12, 31}, {0, 9, 10, 31}};
    for (const std::vector<int>& cuts : cut_lists) {
      std::string parts;
      for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const std::string part = "part" + std::to_string(k) + ".nc";
        const auto run = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY,
                                         "station.nc" + files(cuts[k], cuts[k + 1]) + options + " -o " + part);
        ASSERT_EQ(run.status, 0) << run.err;
        parts += " " + part;
      }
      // The record of the evening of the 10th (or 13th) meets its sample in either part.
      const std::vector<double> first = testing::nc_variable(dir / "part0.nc", "station_index");
      const std::vector<double> second = testing::nc_variable(dir / "part1.nc", "station_index");
      if (!footprint) {
        EXPECT_TRUE(std::find(second.begin(), second.end(), first.back()) != second.end());
      }
      const auto merged =
          testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, "--merge" + parts + " -o merged.nc --csv merged.csv");
      ASSERT_EQ(merged.status, 0) << merged.err;
      EXPECT_EQ(merged.err, "");
      EXPECT_EQ(merged.out, one.out);
      const auto expected = product_contents(dir / "one.nc"), found = product_contents(dir / "merged.nc");
      ASSERT_FALSE(expected.empty());
      if (exact) {
        EXPECT_TRUE(testing::read_file(dir / "merged.csv") == testing::read_file(dir / "one.csv"));
        EXPECT_TRUE(found == expected);
        for (const auto& [name, bytes] : expected) EXPECT_TRUE(found.count(name) && found.at(name) == bytes) << name;
        continue;
      }
      for (const char* name : {"smoothed_column", "unsmoothed_column", "hours_apart", "distance_km",
                               "correlative_latitude", "correlative_longitude", "smoothed_column_sum"}) {
        const std::vector<double> a = testing::nc_variable(dir / "one.nc", name);
        const std::vector<double> b = testing::nc_variable(dir / "merged.nc", name);
        ASSERT_EQ(a.size(), b.size()) << name;
        for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(b[i], a[i], 1e-12 * std::fabs(a[i])) << name << i;
      }
      for (const char* name : {"station_index", "samples", "apriori_layers", "correlative_file", "correlative_index"})
        EXPECT_EQ(testing::nc_variable(dir / "merged.nc", name), testing::nc_variable(dir / "one.nc", name)) << name;
    }
  }

  // Parts of other comparisons, and command lines --merge does not take.
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf other.nc --site-name Other").status, 0);
  const auto part = [&](const std::string& name, const std::string& args) {
    ASSERT_EQ(testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, args + " -o " + name).status, 0) << name;
  };
  part("a.nc", "station.nc" + files(0, 5) + criteria);
  part("b.nc", "station.nc" + files(5, 10) + criteria);
  part("hours.nc", "station.nc" + files(5, 10) + " --time 12 --filter 'validity == 0'");
  part("unfiltered.nc", "station.nc" + files(5, 10) + " --time 24");
  part("mean.nc", "station.nc" + files(5, 10) + criteria + " --pick mean");
  part("airmass.nc", "station.nc" + files(5, 10) + criteria + " --location airmass");
  part("other_station.nc", "other.nc" + files(5, 10) + criteria);
  part("again.nc", "station.nc" + files(4, 10) + criteria);
  const struct {
    const char* args;
    int status;
    const char* err;
  } refused[] = {
      {"--merge a.nc hours.nc -o x.nc", 1,
       "o3avk-compare: hours.nc: its time criterion (12 h) is not that of a.nc (24 h): parts of one comparison share "
       "the station, the criteria and the filter"},
      {"--merge a.nc unfiltered.nc -o x.nc", 1,
       "o3avk-compare: unfiltered.nc: its filter ('') is not that of a.nc ('validity == 0')"},
      {"--merge a.nc mean.nc -o x.nc", 1, "o3avk-compare: mean.nc: its pick (mean) is not that of a.nc (nearest)"},
      {"--merge a.nc airmass.nc -o x.nc", 1,
       "o3avk-compare: airmass.nc: its location rule (airmass) is not that of a.nc (station)"},
      {"--merge a.nc b.nc --pairs x.csv -o x.nc", 2,
       "o3avk-compare: --merge takes the parts, -o and --csv: --pairs belongs to the runs that made the parts"},
      {"--merge a.nc other_station.nc -o x.nc", 1,
       "o3avk-compare: other_station.nc: its station (Other of other.nc, 732 records with a kernel) is not that of "
       "a.nc (unknown of station.nc, 732 records with a kernel)"},
      {"--merge a.nc again.nc -o x.nc", 1,
       "o3avk-compare: again.nc: holds the correlative file satellite/S5P_O3_20200105.nc, which a.nc holds too: "
       "each file belongs to one part"},
      {"--merge a.nc station.nc -o x.nc", 1,
       "o3avk-compare: station.nc: is not a comparison's product of o3avk-compare that --merge takes: it has no "
       "attribute pick"},
      {"--merge a.nc empty.csv -o x.nc", 1, "o3avk-compare: empty.csv: cannot be read as a netCDF file"},
      {"--merge a.nc b.nc --time 24 -o x.nc", 2,
       "o3avk-compare: --merge takes the parts, -o and --csv: --time belongs to the runs that made the parts"},
      {"--merge -o x.nc", 2, "o3avk-compare: --merge needs the parts"},
      {"--merge a.nc b.nc", 2, "o3avk-compare: -o names the merged product, --csv its table"},
      {"--merge a.nc b.nc -o b.nc", 2, "o3avk-compare: -o: b.nc is the part b.nc, which the comparison reads"},
  };
  testing::write_file(dir / "empty.csv", "");
  for (const auto& r : refused) {
    const auto result = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, r.args);
    EXPECT_EQ(result.status, r.status) << r.args << ": " << result.err;
    EXPECT_EQ(result.err.substr(0, std::string(r.err).size()), r.err) << r.args;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << r.args << ": " << result.err;
    EXPECT_FALSE(fs::exists(dir / "x.nc")) << r.args;
  }
  // And two that merge: a part's own product, and the parts in their order.
  EXPECT_EQ(testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, "--merge a.nc b.nc --csv ab.csv").status, 0);
  part("ab.nc", "station.nc" + files(0, 10) + criteria + " --csv whole.csv");
  EXPECT_TRUE(testing::read_file(dir / "ab.csv") == testing::read_file(dir / "whole.csv"));
}

// o3avk-compare killed at every step of its commit (its product and its table, names exchanged,
// linked or renamed): the next o3avk-compare there, or o3avk --recover, finds one run's pair,
// the killed run's from the moment its record is written, and nothing of the commit is left. An
// earlier table is replaced only by the next one: --csv naming the settings, or any file that
// is not a table of o3avk-compare's, is refused.
TEST(Compare, ACommitKilledAtAnyStep) {
  testing::TempDir dir;
  station_and_model(dir.path());
  // Two runs told apart by their pairs: 10 and 30.
  const std::string earlier_run = "station.nc model -o c.nc --csv c.csv --filter 'index < 10'";
  const std::string killed_run = "station.nc model -o c.nc --csv c.csv";
  auto pair_now = [&] {
    const std::string table = testing::read_file(dir / "c.csv");
    return std::make_pair(testing::nc_variable(dir / "c.nc", "station_index").size(),
                          static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n')) - 1);
  };
  auto leftovers = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp") != std::string::npos || name == ".o3avk-commit") found.push_back(name);
    }
    return found;
  };
  std::vector<std::string> steps;
  {
    const auto run =
        testing::run_in(dir.path(), std::string("O3AVK_COMMIT_KILL_AT=none ") + O3AVK_COMPARE_PAUSE_BINARY, killed_run);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("step: ", 0) == 0) steps.push_back(line.substr(6));
  }
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(steps[1], "journal written");
  for (const char* calls : {"", "link", "rename"}) {
    bool recorded = false;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const std::string& step = steps[k];
      if (step.find("earlier file") != std::string::npos) continue;  // the steps of other calls
      recorded = recorded || step == "journal written";
      const std::string at = std::string(*calls ? calls : "exchange") + ", killed at " + step;
      ASSERT_EQ(testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, earlier_run).status, 0) << at;
      ASSERT_EQ(pair_now(), std::make_pair(std::size_t{10}, std::size_t{10})) << at;
      const auto killed = testing::run_in(
          dir.path(),
          "O3AVK_COMMIT_KILL_AT='" + step + "' O3AVK_COMMIT_CALLS='" + calls + "' exec " + O3AVK_COMPARE_PAUSE_BINARY,
          killed_run);
      EXPECT_NE(killed.err.find("killed at " + step + "\n"), std::string::npos) << at << ": " << killed.err;
      const std::size_t due = recorded ? 30 : 10;
      const auto next = k % 2 == 0 ? testing::run_in(dir.path(), O3AVK_BINARY, "--recover")
                                   : testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, "station.nc empty.nc -o c.nc");
      const bool concluded = recorded && step != "journal removed";
      if (k % 2 == 0) {
        EXPECT_EQ(next.status, 0) << at << ": " << next.err;
        EXPECT_EQ(
            next.err.find("o3avk: .: completed the unfinished commit of a run that ended during it (c.nc, c.csv)") == 0,
            concluded)
            << at << ": " << next.err;
      }
      if (k % 2 == 0 || !concluded) {
        EXPECT_EQ(pair_now(), std::make_pair(due, due)) << at;
      }
      // The next comparison concludes it too, then writes its own pair.
      const auto again = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, earlier_run);
      EXPECT_EQ(again.status, 0) << at << ": " << again.err;
      EXPECT_EQ(pair_now(), std::make_pair(std::size_t{10}, std::size_t{10})) << at;
      EXPECT_EQ(leftovers(), std::vector<std::string>()) << at;
    }
  }
  // --csv replaces only an earlier table of its own, an empty file, or nothing.
  const std::string settings = testing::read_file(dir / "input_file_o3_avk.dat");
  const auto refused =
      testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, "station.nc model --csv input_file_o3_avk.dat");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "o3avk-compare: input_file_o3_avk.dat: is not a table of o3avk-compare's (its first line begins "
            "\"station_index,station_product,\"), so the table does not replace it; choose another name\n");
  EXPECT_EQ(testing::read_file(dir / "input_file_o3_avk.dat"), settings);
  testing::write_file(dir / "empty.csv", "");
  EXPECT_EQ(testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, "station.nc model --csv empty.csv").status, 0);
}

}  // namespace
}  // namespace o3avk

#endif
