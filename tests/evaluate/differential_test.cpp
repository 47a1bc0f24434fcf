// The fast evaluation against the straightforward one, measurement by measurement, on realistic
// and on adversarial tables: the values must agree bit for bit, and so the records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "evaluate/fast_evaluation.hpp"
#include "evaluate/reference.hpp"
#include "output/record_layout.hpp"
#include "site/position.hpp"
#include "site/site_tables.hpp"
#include "random.hpp"
#include "support.hpp"
#include "synth.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"

namespace o3avk::evaluate {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using testing::Random;

// Days and columns where the two evaluations could part: clamps, mid-month days, month
// starts, column nodes and their neighbours, values outside, NaN and infinities.
const std::vector<double> days = {-3,    14.99, 15,    31.99, 32,  46,    74.25, 166, 181, 196,
                                  200.5, 305,   334.5, 335,   349, 349.5, 400,   nan, inf};
const std::vector<double> columns = {nan, 100, 124.9, 125, 175, 200, 262.5, 275, 474.99, 575, 575.1, 600};

std::string records_of(const Record& r) {
  std::string text(2 * output::record_line_length, ' ');
  output::format_record(text.data(), 2013, 100, 300, r.avk.data());
  output::format_record(text.data() + output::record_line_length, 2013, 100, 300, r.prof.data());
  return text;
}

// The same double, bit for bit. NaNs count as one value: which operand's NaN an operation passes
// on is the processor's choice, and every NaN is written as the same field.
bool same_bits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const site::SiteTables& t, const RunConstants& run, const char* name) {
  const FastEvaluator fast(t, run);
  int compared = 0;
  for (double day : days)
    for (double column : columns) {
      Record expected;
      Record got;
      evaluate_reference(t, run, day, column, expected);
      fast.evaluate(day, column, got);
      const char* rules = run.choices.markers == site::MarkerRules::legacy ? "legacy" : "mended";
      ASSERT_EQ(records_of(got), records_of(expected))
          << name << ", " << rules << ": day " << day << ", column " << column;
      for (int j = 0; j < 60; ++j) {
        ASSERT_TRUE(same_bits(got.avk[j], expected.avk[j]))
            << name << ", " << rules << ": day " << day << ", column " << column << ", kernel layer " << j;
        ASSERT_TRUE(same_bits(got.prof[j], expected.prof[j]))
            << name << ", " << rules << ": day " << day << ", column " << column << ", profile layer " << j;
        ASSERT_TRUE(same_bits(got.prof_nd[j], expected.prof_nd[j]))
            << name << ", " << rules << ": day " << day << ", column " << column << ", number density layer " << j;
      }
      ++compared;
    }
  EXPECT_EQ(compared, static_cast<int>(days.size() * columns.size()));
}

// Under the mended marker rules both albedo modes with both units, or (`all` false) mode 1 with
// vmr and mode 2 with molec/cm3; under the legacy rules the latter two. The monthly albedos hold
// 0 and 1, where an albedo node without a value counts for nothing.
std::vector<RunConstants> runs_for(double wavelength, bool all = true) {
  std::vector<RunConstants> runs;
  for (site::MarkerRules rules : {site::MarkerRules::mended, site::MarkerRules::legacy})
    for (AlbedoMode mode : {AlbedoMode::maps, AlbedoMode::fixed})
      for (ProfileUnit unit : {ProfileUnit::vmr, ProfileUnit::number_density}) {
        if ((!all || rules == site::MarkerRules::legacy) && (mode == AlbedoMode::maps) != (unit == ProfileUnit::vmr))
          continue;
        RunConstants run;
        run.wavelength = wavelength;
        run.albedo_mode = mode;
        run.fixed_albedo = 0.37;
        run.unit = unit;
        run.site_albedo = {0.0, 1.0, 0.5, 0.06, 0.85, 0.2, 0.31, 1.7, -0.3, 0.12, 0.9, 0.45};
        run.choices.markers = rules;
        runs.push_back(run);
      }
  return runs;
}

site::SiteTables realistic(double latitude, site::MarkerRules rules) {
  const site::SitePosition site = site::locate_site(latitude, 0.0);
  const int k = site.band_index;
  auto parse = [](const std::string& text, tables::TableKind kind) {
    return tables::parse_band_table(text, "t", kind);
  };
  return site::reduce_to_site_latitude(parse(synth::avk_table_text(k), tables::TableKind::kernel),
                                       parse(synth::avk_table_text(k + 1), tables::TableKind::kernel),
                                       parse(synth::prof_table_text(k), tables::TableKind::profile),
                                       parse(synth::prof_table_text(k + 1), tables::TableKind::profile), site, rules);
}

TEST(Differential, RealisticTables) {
  // Mid-latitudes, the tropics (gaps in the high columns) and both polar pairs (missing rows).
  const double latitudes[] = {45.5, 3.0, 78.0, -81.0, -75.0};
  const double wavelengths[] = {494.0, 440.0, 510.0, 579.5};
  for (int i = 0; i < 5; ++i)
    for (site::MarkerRules rules : {site::MarkerRules::mended, site::MarkerRules::legacy}) {
      const site::SiteTables t = realistic(latitudes[i], rules);
      for (const RunConstants& run : runs_for(wavelengths[i % 4]))
        if (run.choices.markers == rules) expect_same(t, run, "realistic");
    }
}

// Smooth tables with scattered faults of every kind the fast form must survive. `out_of_range`
// is a wavelength node whose low column nodes are all marked, so that low columns lie outside
// its usable nodes while the other wavelength nodes hold values.
site::SiteTables adversarial(std::uint64_t seed, int out_of_range) {
  Random random(seed);
  site::SiteTables t = synth::site_tables(
      [](int j, int a, int w, int m, int c) {
        return 0.3 + 0.9 * std::sin(0.05 * j + 0.3 * a + 0.1 * w) + 0.05 * std::cos(0.5 * m + c);
      },
      [](int j, int, int w, int m, int c) { return 1e12 * (2 + std::sin(0.1 * j + 0.2 * m + 0.01 * c * w)); });
  auto each_node = [&](double p, auto change) {
    for (int c = 0; c < 10; ++c)
      for (int w = 0; w < 5; ++w)
        for (int a = 0; a < 2; ++a)
          if (random.chance(p)) change(a, w, c);
  };
  auto series = [&](std::vector<double>& table, int j, int a, int w, int c, auto value) {
    for (int m = 0; m < 12; ++m) table[tables::value_index(j, a, w, m, c)] = value(m);
  };
  auto marker_values = [&](int a, int w, int m, int c) {
    for (int j = 0; j < 60; ++j) {
      t.avk[tables::value_index(j, a, w, m, c)] = site::missing_marker;
      t.prof[tables::value_index(j, a, w, m, c)] = site::missing_marker;
    }
  };
  // Marked nodes, as the latitude reduction leaves them: the flag and the marker in every layer.
  auto mark = [&](int a, int w, int m, int c) { t.mark_node(tables::node_index(a, w, m, c)); };
  // In some months or in all, at one albedo node or both.
  each_node(0.12, [&](int a, int w, int c) {
    const int first = static_cast<int>(random.below(12));
    const int months = 1 + static_cast<int>(random.below(12));
    for (int m = first; m < first + months && m < 12; ++m) mark(a, w, m, c);
  });
  // In one month only, and at one albedo node only.
  // Marked cells, as a kernel value that holds none leaves them: single layers of one month or of
  // a few, at one albedo node or both, some of them in series of one value.
  for (int n = 0; n < 80; ++n) {
    const int j = static_cast<int>(random.below(60));
    const int a = static_cast<int>(random.below(2));
    const int w = static_cast<int>(random.below(5));
    const int c = static_cast<int>(random.below(10));
    const int first = static_cast<int>(random.below(12));
    const int months = random.chance(0.7) ? 1 : 1 + static_cast<int>(random.below(12));
    if (random.chance(0.1)) series(t.avk, j, a, w, c, [](int) { return 0.42; });
    for (int m = first; m < first + months && m < 12; ++m) t.mark_cell(tables::value_index(j, a, w, m, c));
  }
  mark(0, 1, 6, 4);
  mark(1, 3, 0, 2);
  mark(1, 3, 11, 2);
  for (int c = 0; c < 5; ++c)
    for (int a = 0; a < 2; ++a)
      for (int m = 0; m < 12; ++m) mark(a, out_of_range, m, c);
  // The marker value where no flag says so: a kernel at or above the limit, which the mended
  // rules take as no value at that albedo node, the legacy rules as a number.
  each_node(0.1, [&](int a, int w, int c) {
    const int first = static_cast<int>(random.below(12));
    for (int m = first; m < first + 3 && m < 12; ++m) marker_values(a, w, m, c);
  });
  // Kernel series on and around the validity limit, and series flat over the year.
  each_node(0.1, [&](int a, int w, int c) {
    const int j = static_cast<int>(random.below(60));
    const double v = random.chance(0.5) ? 997.0 : 996.9999999999;
    series(t.avk, j, a, w, c, [&](int m) { return m % 3 == 0 ? v : v - 1e-12 * m; });
  });
  // Just under the limit in June and July only: the spline overshoots the limit between them,
  // though no month reaches it.
  each_node(0.1, [&](int a, int w, int c) {
    for (int j = 10; j < 20; ++j) series(t.avk, j, a, w, c, [](int m) { return m == 5 || m == 6 ? 996.9 : 0.5; });
  });
  each_node(0.1, [&](int a, int w, int c) {
    const double v = random.chance(0.5) ? 998.0 : 0.77;
    for (int j = 0; j < 60; ++j) series(t.avk, j, a, w, c, [&](int) { return v; });
    for (int j = 0; j < 60; ++j) series(t.prof, j, a, w, c, [&](int) { return 3e12; });
  });
  // The same profile at every wavelength node: the wavelength stage's equal values.
  for (int c = 0; c < 10; c += 3)
    for (int a = 0; a < 2; ++a)
      for (int w = 0; w < 5; ++w)
        for (int j = 0; j < 60; ++j)
          series(t.prof, j, a, w, c, [&](int m) { return 1e12 * (1 + 0.01 * m + 0.001 * j); });
  // Single entries that are not numbers, infinite, or large enough to cross the end-slope
  // threshold.
  for (int n = 0; n < 150; ++n) {
    const std::size_t i = random.below(tables::n_table_values);
    const double values[] = {nan, inf, -inf, 1e34, -1e34, 5e33, 1e300};
    (random.chance(0.5) ? t.avk : t.prof)[i] = values[random.below(7)];
  }
  return t;
}

TEST(Differential, AdversarialTables) {
  // A wavelength node out of range beside the run's wavelength, away from it (a spline through
  // the other four nodes), and on the run's wavelength node's far side.
  const struct {
    std::uint64_t seed;
    int out_of_range;
    double wavelength;
  } cases[] = {{1, 2, 494.0}, {2, 0, 530.0}, {3, 4, 494.0}, {4, 2, 580.0}};
  for (const auto& c : cases) {
    const site::SiteTables t = adversarial(c.seed, c.out_of_range);
    for (const RunConstants& run : runs_for(c.wavelength)) expect_same(t, run, "adversarial");
  }
}

TEST(Differential, KernelsFlatAtTheLimitAtEitherAlbedoNode) {
  // Kernel series flat over the year at the validity limit or above it (no value under the mended
  // rules, a number under the legacy ones) or just below it, at albedo node 0, node 1, both or
  // neither, layer by layer: the validity plan decides these entries once for every day, and
  // must decide them as each measurement's evaluation does.
  const double flat[] = {997.0, 999.0, 996.9999};
  const site::SiteTables t = synth::site_tables(
      [&](int j, int a, int w, int m, int c) {
        const int kind = (j + w + 2 * c) % 4;  // 0, 1: only that albedo node flat; 2: both; 3: neither
        if (kind == 2 || kind == a) return flat[(j / 4 + a) % 3];
        return 0.3 + 0.2 * std::sin(0.05 * j + 0.5 * m) + 0.1 * a;
      },
      [](int j, int, int w, int m, int c) { return 1e12 * (2 + std::sin(0.1 * j + 0.2 * m + 0.01 * c * w)); });
  for (const RunConstants& run : runs_for(494.0)) expect_same(t, run, "flat at the limit");
}

TEST(Differential, MissingRowsThroughTheLatitudeReduction) {
  // Band tables with rows missing at random in both bands, reduced at sites under each rule.
  Random random(7);
  auto band = [&](double base) {
    tables::BandTable b;
    b.values.resize(tables::n_table_values);
    b.row_column.resize(tables::n_nodes);
    for (std::size_t i = 0; i < b.values.size(); ++i) b.values[i] = base + 0.001 * static_cast<double>(i % 977);
    for (double& v : b.row_column) v = random.chance(0.2) ? 0.0 : 8e18;
    return b;
  };
  // Kernel values that hold no kernel, in rows that hold data: cells without a value.
  auto without_kernels = [&](tables::BandTable b) {
    const double none[] = {997.0, 999.0, 5000.0, 1e308, std::numeric_limits<double>::quiet_NaN()};
    for (int n = 0; n < 400; ++n) b.values[random.below(tables::n_table_values)] = none[random.below(5)];
    return b;
  };
  const tables::BandTable avk_lo = without_kernels(band(0.5)), avk_hi = without_kernels(band(0.6)),
                          prof_lo = band(2e12), prof_hi = band(3e12);
  for (double latitude : {-84.99, -75.0, -72.5, -45.0, 30.0, 75.0})
    for (site::MarkerRules rules : {site::MarkerRules::mended, site::MarkerRules::legacy}) {
      const site::SiteTables t =
          site::reduce_to_site_latitude(avk_lo, avk_hi, prof_lo, prof_hi, site::locate_site(latitude, 0.0), rules);
      for (const RunConstants& run : runs_for(500.0, false))
        if (run.choices.markers == rules) expect_same(t, run, "missing rows");
    }
}

}  // namespace
}  // namespace o3avk::evaluate
