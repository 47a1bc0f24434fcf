// Whole records on a small table at a day, albedo, column and wavelength that are none of the
// nodes, and each rule for what is not data where it decides: expected numbers worked out in
// exact arithmetic by tests/support/spline_reference.py, which writes them with their cases to
// tests/fixtures/exact_records.txt, not by the tool itself. Both evaluations are held against them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "evaluate/fast_evaluation.hpp"
#include "evaluate/reference.hpp"
#include "fixture_table.hpp"
#include "synth.hpp"

namespace o3avk::evaluate {
namespace {

constexpr int month_digits[12] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8};

// The reference script's table: exact rationals of (j, a, w, m, c), as its data file's header
// gives them.
double kernel(int j, int a, int w, int m, int c) {
  return 1.0 / 5 + j / 100.0 + a / 10.0 + (w * w) / 40.0 + month_digits[m] / 50.0 + c / 30.0 + (c * c) / 700.0;
}
double density(int j, int a, int w, int m, int c) {
  return 1e12 * (1 + j / 20.0 + a / 7.0 + w / 9.0 + month_digits[m] * (c + 1) / 90.0 + (c * c) / 150.0);
}

constexpr double none = -90000.0;  // a layer without a value

TEST(Rules, RecordsWorkedOutInExactArithmetic) {
  for (const testing::FixtureRow& row : testing::fixture_rows("exact_records.txt", 11)) {
    struct Entry {
      int a, w, c;
    };
    struct Cell {
      int j, a, w, m, c;
    };
    // name | day | albedo | column | wavelength | marked months | invalid | cells | layer | avk | prof
    struct {
      std::string name;
      double day, albedo, column, wavelength;
      std::vector<int> marked_months;  // of every (a, w, c)
      std::vector<Entry> invalid;      // (a, w, c) whose kernel is 999 in every month and layer
      std::vector<Cell> cells;         // single cells without data, as the latitude reduction leaves them
      int layer;
      double avk, prof;
    } c;
    c.name = row.fields[0];
    c.day = row.number(1);
    c.albedo = row.number(2);
    c.column = row.number(3);
    c.wavelength = row.number(4);
    for (double m : row.numbers(5)) {
      ASSERT_TRUE(m >= 0 && m < 12 && m == std::floor(m)) << row.where << ": month " << m;
      c.marked_months.push_back(static_cast<int>(m));
    }
    for (const auto& e : row.tuples(6, 3)) {
      ASSERT_TRUE(e[0] >= 0 && e[0] < 2 && e[1] >= 0 && e[1] < 5 && e[2] >= 0 && e[2] < 10) << row.where;
      c.invalid.push_back({e[0], e[1], e[2]});
    }
    for (const auto& e : row.tuples(7, 5)) {
      ASSERT_TRUE(e[0] >= 0 && e[0] < tables::n_layers && e[1] >= 0 && e[1] < 2 && e[2] >= 0 && e[2] < 5 && e[3] >= 0 &&
                  e[3] < 12 && e[4] >= 0 && e[4] < 10)
          << row.where;
      c.cells.push_back({e[0], e[1], e[2], e[3], e[4]});
    }
    c.layer = row.integer(8);
    ASSERT_TRUE(c.layer >= 0 && c.layer < tables::n_layers) << row.where;
    // A layer without a value is written "none", in both tables alike.
    ASSERT_EQ(row.fields[9] == "none", row.fields[10] == "none") << row.where;
    c.avk = row.fields[9] == "none" ? none : row.number(9);
    c.prof = row.fields[10] == "none" ? none : row.number(10);
    site::SiteTables t = synth::site_tables(kernel, density);
    for (int m : c.marked_months)
      for (int a = 0; a < 2; ++a)
        for (int w = 0; w < 5; ++w)
          for (int col = 0; col < 10; ++col) t.mark_node(tables::node_index(a, w, m, col));
    for (const Entry& e : c.invalid)
      for (int m = 0; m < 12; ++m)
        for (int j = 0; j < tables::n_layers; ++j) t.avk[tables::value_index(j, e.a, e.w, m, e.c)] = 999.0;
    for (const Cell& cell : c.cells) t.mark_cell(tables::value_index(cell.j, cell.a, cell.w, cell.m, cell.c));
    RunConstants run;
    run.wavelength = c.wavelength;
    run.albedo_mode = AlbedoMode::fixed;
    run.fixed_albedo = c.albedo;
    run.unit = ProfileUnit::number_density;
    const FastEvaluator fast(t, run);
    Record reference;
    Record quick;
    evaluate_reference(t, run, c.day, c.column, reference);
    fast.evaluate(c.day, c.column, quick);
    for (const Record* r : {&reference, &quick}) {
      const char* path = r == &reference ? "straightforward" : "fast";
      const auto j = static_cast<std::size_t>(c.layer);
      if (c.avk == none) {
        EXPECT_EQ(r->avk[j], none) << c.name << ", " << path;
        EXPECT_EQ(r->prof[j], none) << c.name << ", " << path;
      } else {
        EXPECT_NEAR(r->avk[j], c.avk, 1e-14 * c.avk) << c.name << ", " << path;
        EXPECT_NEAR(r->prof[j], c.prof, 1e-14 * c.prof) << c.name << ", " << path;
      }
    }
  }
}

}  // namespace
}  // namespace o3avk::evaluate
