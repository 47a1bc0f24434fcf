// The latitude reduction with its missing-row rule, cells without a kernel, and rows that are not
// finite.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "site/position.hpp"
#include "site/site_tables.hpp"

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

enum Outcome { interpolated, lower_values, upper_values, marked };

Outcome outcome_at(double lat_given, bool lo_missing, bool hi_missing, MarkerRules rules) {
  const BandPair pair(lo_missing, hi_missing);
  const site::SitePosition site = site::locate_site(lat_given, 0.0);
  const SiteTables t = reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi, site, rules);
  const double f = (site.site_lat - site.lat_lo) / (site.lat_hi - site.lat_lo);
  const std::size_t probe = tables::value_index(37, 1, 3, 7, 0);
  // Every other node is untouched by the missing rows of column node 0.
  EXPECT_NEAR(t.avk[tables::value_index(37, 1, 3, 7, 1)], 1.0 + 2.0 * f, 1e-12);
  if (t.node_marked(tables::node_index(1, 3, 7, 0))) {
    EXPECT_EQ(t.avk[probe], missing_marker);
    EXPECT_EQ(t.prof[probe], missing_marker);
    return marked;
  }
  if (t.avk[probe] == 1.0 && t.prof[probe] == 100.0 && f > 0) return lower_values;
  if (t.avk[probe] == 3.0 && t.prof[probe] == 300.0) return upper_values;
  EXPECT_NEAR(t.avk[probe], 1.0 + 2.0 * f, 1e-12) << lat_given;
  EXPECT_NEAR(t.prof[probe], 100.0 + 200.0 * f, 1e-10) << lat_given;
  return interpolated;
}

TEST(LatitudeReduction, MissingRowRule) {
  // Columns: only the lower band's row missing, only the upper's, both; under the legacy rules,
  // then under the mended ones, which take the other band's values where the legacy rules
  // interpolate with a missing row.
  const struct {
    double lat;
    Outcome only_lo, only_hi, both;
    Outcome mended_only_lo, mended_only_hi;  // both missing: marked under either
  } cases[] = {
      // north, 70 to 80 included: the rule of the other northern sites
      {0.0, marked, interpolated, marked, marked, lower_values},
      {45.5, marked, interpolated, marked, marked, lower_values},
      {69.99, marked, interpolated, marked, marked, lower_values},
      {70.0, marked, interpolated, marked, marked, lower_values},
      // (on the lower band's centre its values are the straight line's)
      {75.0, marked, interpolated, marked, marked, interpolated},
      {80.0, marked, interpolated, marked, marked, lower_values},
      {84.99, marked, interpolated, marked, marked, lower_values},
      {90.0, marked, interpolated, marked, marked, lower_values},
      // south, inside the window -80 ... -70
      {-70.0, interpolated, marked, marked, upper_values, marked},
      {-75.0, interpolated, marked, marked, upper_values, marked},
      {-80.0, interpolated, marked, marked, upper_values, marked},
      // south, outside the window
      {-0.01, interpolated, lower_values, marked, upper_values, lower_values},
      {-69.99, interpolated, lower_values, marked, upper_values, lower_values},
      {-80.01, interpolated, lower_values, marked, upper_values, lower_values},
      {-84.99, interpolated, lower_values, marked, upper_values, lower_values},
      {-90.0, interpolated, lower_values, marked, upper_values, lower_values},
  };
  for (const auto& c : cases) {
    for (MarkerRules rules : {MarkerRules::legacy, MarkerRules::mended})
      EXPECT_EQ(outcome_at(c.lat, false, false, rules), interpolated) << c.lat;
    EXPECT_EQ(outcome_at(c.lat, true, false, MarkerRules::legacy), c.only_lo) << c.lat;
    EXPECT_EQ(outcome_at(c.lat, false, true, MarkerRules::legacy), c.only_hi) << c.lat;
    EXPECT_EQ(outcome_at(c.lat, true, true, MarkerRules::legacy), c.both) << c.lat;
    EXPECT_EQ(outcome_at(c.lat, true, false, MarkerRules::mended), c.mended_only_lo) << c.lat;
    EXPECT_EQ(outcome_at(c.lat, false, true, MarkerRules::mended), c.mended_only_hi) << c.lat;
    EXPECT_EQ(outcome_at(c.lat, true, true, MarkerRules::mended), marked) << c.lat;
  }
}

// Under the mended rules a missing row's 60 numbers, in the kernel table and the climatology,
// never reach the site tables: whatever they hold, the site tables are the same to the bit.
TEST(LatitudeReduction, AMissingRowsNumbersAreNeverRead) {
  auto bits = [](const SiteTables& t) {
    std::string b(reinterpret_cast<const char*>(t.avk.data()), t.avk.size() * sizeof(double));
    b.append(reinterpret_cast<const char*>(t.prof.data()), t.prof.size() * sizeof(double));
    b.append(t.marked.begin(), t.marked.end());
    return b;
  };
  const double fillers[] = {0.0, 999.0, -1.5, std::numeric_limits<double>::quiet_NaN(), 1e10};
  for (double lat : {0.0, 45.5, 65.0, 75.0, 84.99, -0.01, -45.0, -70.0, -75.0, -80.0, -80.01, -84.99})
    for (const auto& [lo_missing, hi_missing] :
         {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
      const BandPair as_generated(lo_missing, hi_missing);
      const site::SitePosition site = site::locate_site(lat, 0.0);
      const std::string expected =
          bits(reduce_to_site_latitude(as_generated.avk_lo, as_generated.avk_hi, as_generated.prof_lo,
                                       as_generated.prof_hi, site, MarkerRules::mended));
      for (double filler : fillers) {
        BandPair pair(lo_missing, hi_missing);
        for (int a = 0; a < 2; ++a)
          for (int w = 0; w < 5; ++w)
            for (int m = 0; m < 12; ++m)
              for (int j = 0; j < tables::n_layers; ++j) {
                const std::size_t i = tables::value_index(j, a, w, m, 0);
                if (lo_missing) pair.avk_lo.values[i] = pair.prof_lo.values[i] = filler;
                if (hi_missing) pair.avk_hi.values[i] = pair.prof_hi.values[i] = filler;
              }
        const SiteTables t =
            reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi, site, MarkerRules::mended);
        EXPECT_TRUE(bits(t) == expected) << lat << " " << lo_missing << hi_missing << " filler " << filler;
        EXPECT_EQ(t.nonfinite_line, (std::array<std::uint64_t, 4>{})) << lat;
      }
    }
  // On 65 N, the centre of band 17, the upper band has no weight; its missing row holding NaN
  // gave the legacy straight line 0 x NaN. The mended rules take band 17's own values.
  BandPair pair(false, true);
  const std::size_t probe = tables::value_index(0, 0, 0, 0, 0);
  pair.avk_hi.values[probe] = std::numeric_limits<double>::quiet_NaN();
  const site::SitePosition on_centre = site::locate_site(65.0, 0.0);
  EXPECT_EQ(
      reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi, on_centre, MarkerRules::mended)
          .avk[probe],
      1.0);
  EXPECT_TRUE(std::isnan(
      reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi, on_centre, MarkerRules::legacy)
          .avk[probe]));
}

// Under the mended rules a kernel value that holds no kernel (997 or more, or not finite) counts
// as a missing row for its own layer: the rule's table decides that cell of both tables, the
// layer beside it keeps the straight line, and whatever the cell holds, the site tables are the
// same to the bit. The legacy rules interpolate it as a number.
TEST(LatitudeReduction, ACellWithoutAKernelFollowsTheRuleForItsLayerAlone) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::size_t probe = tables::value_index(37, 1, 3, 7, 0);
  const std::size_t beside = tables::value_index(36, 1, 3, 7, 0);
  const std::optional<double> kernel;  // the cell as generated
  auto reduce = [&](double lat, std::optional<double> lo_cell, std::optional<double> hi_cell, MarkerRules rules) {
    BandPair pair(false, false);
    if (lo_cell) pair.avk_lo.values[probe] = *lo_cell;
    if (hi_cell) pair.avk_hi.values[probe] = *hi_cell;
    return reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi, site::locate_site(lat, 0.0),
                                   rules);
  };
  const double no_kernel = 999.0;
  const struct {
    double lat;
    Outcome only_lo, only_hi;  // both: marked
  } cases[] = {
      {45.5, marked, lower_values},  {84.99, marked, lower_values},       {-75.0, upper_values, marked},
      {-72.5, upper_values, marked}, {-30.0, upper_values, lower_values}, {-84.99, upper_values, lower_values},
  };
  for (const auto& c : cases) {
    const site::SitePosition site = site::locate_site(c.lat, 0.0);
    const double f = (site.site_lat - site.lat_lo) / (site.lat_hi - site.lat_lo);
    auto outcome = [&](const SiteTables& t) {
      EXPECT_EQ(t.marked[beside], 0) << c.lat;
      EXPECT_NEAR(t.avk[beside], 1.0 + 2.0 * f, 1e-12) << c.lat;
      EXPECT_EQ(std::count(t.marked.begin(), t.marked.end(), 1), t.marked[probe]) << c.lat << ": only the cell";
      if (t.marked[probe]) {
        EXPECT_EQ(t.avk[probe], missing_marker);
        EXPECT_EQ(t.prof[probe], missing_marker);
        return marked;
      }
      if (t.avk[probe] == 1.0 && t.prof[probe] == 100.0) return lower_values;
      if (t.avk[probe] == 3.0 && t.prof[probe] == 300.0) return upper_values;
      return interpolated;
    };
    EXPECT_EQ(outcome(reduce(c.lat, no_kernel, kernel, MarkerRules::mended)), c.only_lo) << c.lat;
    EXPECT_EQ(outcome(reduce(c.lat, kernel, no_kernel, MarkerRules::mended)), c.only_hi) << c.lat;
    EXPECT_EQ(outcome(reduce(c.lat, no_kernel, no_kernel, MarkerRules::mended)), marked) << c.lat;
    EXPECT_NEAR(reduce(c.lat, no_kernel, kernel, MarkerRules::legacy).avk[probe], 999.0 + (3.0 - 999.0) * f, 1e-10)
        << c.lat;
    auto bits = [](const SiteTables& t) {
      std::string b(reinterpret_cast<const char*>(t.avk.data()), t.avk.size() * sizeof(double));
      b.append(reinterpret_cast<const char*>(t.prof.data()), t.prof.size() * sizeof(double));
      return b.append(t.marked.begin(), t.marked.end());
    };
    for (double filler : {997.0, 5000.0, 1e308, nan, inf, -inf}) {
      EXPECT_TRUE(bits(reduce(c.lat, filler, kernel, MarkerRules::mended)) ==
                  bits(reduce(c.lat, no_kernel, kernel, MarkerRules::mended)))
          << c.lat << " " << filler;
      EXPECT_TRUE(bits(reduce(c.lat, kernel, filler, MarkerRules::mended)) ==
                  bits(reduce(c.lat, kernel, no_kernel, MarkerRules::mended)))
          << c.lat << " " << filler;
    }
  }
}

TEST(LatitudeReduction, ExactValuesAtTheLowerCentreAndTheRowLimit) {
  BandPair pair(false, false);
  for (std::size_t i = 0; i < tables::n_table_values; ++i) pair.avk_lo.values[i] = 0.1 * static_cast<double>(i % 61);
  // -75 lies on the lower band's centre: the slice-1 values come back exactly.
  const SiteTables t = reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi,
                                               site::locate_site(-75.0, 0.0), MarkerRules::legacy);
  EXPECT_EQ(t.avk, pair.avk_lo.values);
  // 1e17 itself is a valid row, anything below is missing.
  pair.avk_lo.row_column.assign(tables::n_nodes, 1e17);
  pair.avk_hi.row_column.assign(tables::n_nodes, 9.99e16);
  const SiteTables south = reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi,
                                                   site::locate_site(-84.99, 0.0), MarkerRules::legacy);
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
    if (c.first_number)
      t.row_column[node] = c.value;
    else
      t.values[probe] = c.value;
    if (c.value == 1.7e308) pair.avk_lo.values[probe] = -1.7e308;
    t.row_line.assign(tables::n_nodes, 0);
    t.row_line[node] = 1234;
    const SiteTables r = reduce_to_site_latitude(pair.avk_lo, pair.avk_hi, pair.prof_lo, pair.prof_hi,
                                                 site::locate_site(c.lat, 0.0), MarkerRules::legacy);
    EXPECT_EQ(r.marked[probe] != 0, c.marked) << c.name;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.nonfinite_line[i], i == c.noted ? 1234u : 0u) << c.name << " " << i;
    // Only that cell, or the whole row where its first number is not finite.
    EXPECT_EQ(std::count(r.marked.begin(), r.marked.end(), 1), c.marked ? (c.first_number ? 60 : 1) : 0) << c.name;
    if (c.marked && c.value != c.value && !c.first_number) {
      EXPECT_TRUE(std::isnan(c.table < prof_lo ? r.avk[probe] : r.prof[probe])) << c.name << ": not the straight line";
    }
  }
}

}  // namespace
}  // namespace o3avk::site
