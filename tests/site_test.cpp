// The latitude reduction with its missing-row rule, and the albedo maps.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "site/albedo_maps.hpp"
#include "site/site_tables.hpp"
#include "synth.hpp"
#include "textio/errors.hpp"

namespace o3avk::site {
namespace {

using tables::BandTable;

constexpr double valid_row = 8.0e18;

// Two bands of constant values: the lower band holds 1.0 (kernel) and 100 (profile), the upper
// 3.0 and 300; `lo_missing` and `hi_missing` mark the rows of column node 0 only.
struct BandPair {
  BandTable avk_lo, avk_hi, prof_lo, prof_hi;
  BandPair(bool lo_missing, bool hi_missing) {
    auto make = [](double value, bool kernel, bool missing) {
      BandTable t;
      t.values.assign(tables::n_table_values, value);
      if (kernel) {
        t.row_column.assign(tables::n_nodes, valid_row);
        for (int a = 0; a < 2; ++a)
          for (int w = 0; w < 5; ++w)
            for (int m = 0; m < 12; ++m)
              if (missing) t.row_column[tables::node_index(a, w, m, 0)] = 0.0;
      }
      return t;
    };
    avk_lo = make(1.0, true, lo_missing);
    avk_hi = make(3.0, true, hi_missing);
    prof_lo = make(100.0, false, false);
    prof_hi = make(300.0, false, false);
  }
};

enum Outcome { interpolated, lower_values, marked };

Outcome outcome_at(double lat_given, bool lo_missing, bool hi_missing) {
  const BandPair pair(lo_missing, hi_missing);
  const tables::SitePosition site = tables::locate_site(lat_given, 0.0);
  const SiteTables t = reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi, site);
  const double f = (site.site_lat - site.lat_lo) / (site.lat_hi - site.lat_lo);
  const std::size_t probe = tables::value_index(37, 1, 3, 7, 0);
  // Every other node is untouched by the missing rows of column node 0.
  EXPECT_NEAR(t.avk[tables::value_index(37, 1, 3, 7, 1)], 1.0 + 2.0 * f, 1e-12);
  if (t.avk[probe] == missing_marker) {
    EXPECT_EQ(t.prof[probe], missing_marker);
    return marked;
  }
  if (t.avk[probe] == 1.0 && t.prof[probe] == 100.0 && f > 0) return lower_values;
  EXPECT_NEAR(t.avk[probe], 1.0 + 2.0 * f, 1e-12) << lat_given;
  EXPECT_NEAR(t.prof[probe], 100.0 + 200.0 * f, 1e-10) << lat_given;
  return interpolated;
}

TEST(LatitudeReduction, MissingRowRule) {
  // Columns: only the lower band's row missing, only the upper's, both.
  const struct {
    double lat;
    Outcome only_lo, only_hi, both;
  } cases[] = {
      // north, 70 to 80 included: the rule of the other northern sites
      {0.0, marked, interpolated, marked},          {45.5, marked, interpolated, marked},
      {69.99, marked, interpolated, marked},        {70.0, marked, interpolated, marked},
      {75.0, marked, interpolated, marked},         {80.0, marked, interpolated, marked},
      {84.99, marked, interpolated, marked},        {90.0, marked, interpolated, marked},
      // south, inside the window -80 ... -70
      {-70.0, interpolated, marked, marked},        {-75.0, interpolated, marked, marked},
      {-80.0, interpolated, marked, marked},
      // south, outside the window
      {-0.01, interpolated, lower_values, marked},  {-69.99, interpolated, lower_values, marked},
      {-80.01, interpolated, lower_values, marked}, {-84.99, interpolated, lower_values, marked},
      {-90.0, interpolated, lower_values, marked},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_at(c.lat, false, false), interpolated) << c.lat;
    EXPECT_EQ(outcome_at(c.lat, true, false), c.only_lo) << c.lat;
    EXPECT_EQ(outcome_at(c.lat, false, true), c.only_hi) << c.lat;
    EXPECT_EQ(outcome_at(c.lat, true, true), c.both) << c.lat;
  }
}

TEST(LatitudeReduction, ExactValuesAtTheLowerCentreAndTheRowLimit) {
  BandPair pair(false, false);
  for (std::size_t i = 0; i < tables::n_table_values; ++i) pair.avk_lo.values[i] = 0.1 * static_cast<double>(i % 61);
  // -75 lies on the lower band's centre: the slice-1 values come back exactly.
  const SiteTables t = reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi,
                                               tables::locate_site(-75.0, 0.0));
  EXPECT_EQ(t.avk, pair.avk_lo.values);
  // 1e17 itself is a valid row, anything below is missing.
  pair.avk_lo.row_column.assign(tables::n_nodes, 1e17);
  pair.avk_hi.row_column.assign(tables::n_nodes, 9.99e16);
  const SiteTables south = reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi,
                                                   tables::locate_site(-84.99, 0.0));
  EXPECT_EQ(south.avk, pair.avk_lo.values);  // only the upper row missing: the lower band's values
}

TEST(AlbedoMaps, SiteAlbedo) {
  // Value of a cell: its longitude + latitude / 1000, so that positions can be told apart.
  const std::string text = synth::map_text([](int i, int j) { return (i - 179.5) + (j - 89.5) / 1000.0; }, -1);
  auto at = [&text](double lat, double lon) { return read_site_albedo(text, "albedo_01_494nm.dat", lat, lon); };
  EXPECT_EQ(at(10.5, 20.5), 20.5 + 10.5 / 1000.0);  // a cell centre
  EXPECT_NEAR(at(10.0, 20.0), 20.0 + 10.0 / 1000.0, 1e-12);
  EXPECT_NEAR(at(45.5, 179.5), 179.5 + 45.5 / 1000.0, 1e-12);
  EXPECT_NEAR(at(45.5, -179.5), -179.5 + 45.5 / 1000.0, 1e-12);
  EXPECT_EQ(read_site_albedo(synth::map_text([](int, int) { return 0.137; }), "m", -84.99, 179.5), 0.137);
}

TEST(AlbedoMaps, LayoutsAndFailures) {
  const std::string text = synth::map_text([](int i, int j) { return i * 0.001 + j * 0.00001; }, -1);
  // 180 values of a longitude over two lines, and extra numbers after the 180th.
  std::string wrapped;
  std::string extra;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    const std::size_t half = line.find(' ', line.size() / 2);
    wrapped += line.substr(0, half) + "\n" + line.substr(half + 1) + "\n";
    extra += line + " 9 9 9\n";
    pos = end + 1;
  }
  for (const auto& [lat, lon] : {std::pair{10.25, 20.75}, std::pair{-84.99, -179.5}, std::pair{60.0, 179.5}}) {
    const double plain = read_site_albedo(text, "m", lat, lon);
    EXPECT_EQ(read_site_albedo(wrapped, "m", lat, lon), plain);
    EXPECT_EQ(read_site_albedo(extra, "m", lat, lon), plain);
  }
  EXPECT_THROW(read_site_albedo(text.substr(0, text.size() - 10), "m", 0, 0), InputError);
  EXPECT_THROW(read_site_albedo("0.1 snow\n" + text, "m", 0, 0), InputError);
}

TEST(AlbedoMaps, MonthOfTheReducedDay) {
  const struct {
    double day;
    int month;
  } cases[] = {{15, 0}, {31.99, 0}, {32, 1}, {59.99, 1}, {60, 2}, {334.5, 10}, {335, 11}, {349, 11},
               {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(albedo_month(c.day), c.month) << c.day;
}

}  // namespace
}  // namespace o3avk::site
