// The latitude reduction with its missing-row rule, and the albedo maps.

#include <gtest/gtest.h>

#include <algorithm>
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

// A row holding a number that is not finite marks the node computed from it (its values stay
// what the straight line gives, for the legacy rules) and its line is noted for the warning; a
// row the missing-row rule does not use changes nothing.
TEST(LatitudeReduction, NonFiniteRowsMarkTheNodesComputedFromThem) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  enum Table { avk_lo, avk_hi, prof_lo, prof_hi };
  const struct {
    const char* name;
    double lat;
    Table table;
    double value;       // in layer 37 of node (1, 3, 7, 0)
    bool hi_missing;    // the upper band's kernel row of that node is missing
    bool first_number;  // the value is the kernel row's first number instead
    bool marked;
    std::size_t noted;  // the table whose line is noted, or 4 for none
  } cases[] = {
      {"NaN in the lower kernel row", 45.5, avk_lo, nan, false, false, true, avk_lo},
      {"infinity in the upper climatology row", 45.5, prof_hi, inf, false, false, true, prof_hi},
      {"-infinity in the lower climatology row", -30.0, prof_lo, -inf, false, false, true, prof_lo},
      {"NaN as a kernel row's first number", 45.5, avk_hi, nan, false, true, true, avk_hi},
      // The site on the lower centre gives the upper band no weight: 0 times NaN is still NaN.
      {"NaN in an upper row of no weight", 5.0, avk_hi, nan, false, false, true, avk_hi},
      {"a straight line that overflows", 45.5, avk_hi, 1.7e308, false, false, true, 4},
      // South outside the window, the upper row missing: the lower band's values alone.
      {"NaN in a missing upper row the rule does not use", -30.0, avk_hi, nan, true, false, false, 4},
      {"NaN in the upper climatology row of such a node", -30.0, prof_hi, nan, true, false, false, 4},
  };
  const std::size_t node = tables::node_index(1, 3, 7, 0);
  const std::size_t probe = tables::value_index(37, 1, 3, 7, 0);
  for (const auto& c : cases) {
    BandPair pair(false, c.hi_missing);
    BandTable* bands[4] = {&pair.avk_lo, &pair.avk_hi, &pair.prof_lo, &pair.prof_hi};
    BandTable& t = *bands[c.table];
    if (c.first_number) t.row_column[node] = c.value;
    else t.values[probe] = c.value;
    if (c.value == 1.7e308) pair.avk_lo.values[probe] = -1.7e308;
    else (t.nonfinite_line.assign(tables::n_nodes, 0), t.nonfinite_line[node] = 1234);
    const SiteTables r = reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi,
                                                 tables::locate_site(c.lat, 0.0));
    EXPECT_EQ(r.marked[node] != 0, c.marked) << c.name;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.nonfinite_line[i], i == c.noted ? 1234u : 0u) << c.name << " " << i;
    // Only that node.
    EXPECT_EQ(std::count(r.marked.begin(), r.marked.end(), 1), c.marked ? 1 : 0) << c.name;
    if (c.marked && c.value != c.value && !c.first_number) {
      EXPECT_TRUE(std::isnan(c.table < prof_lo ? r.avk[probe] : r.prof[probe])) << c.name << ": not the straight line";
    }
  }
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
