// Whole records on a small table at a day, albedo, column and wavelength that are none of the
// nodes, and each rule for what is not data where it decides: expected numbers worked out in
// exact arithmetic by tests/support/spline_reference.py (run it to see them), not by the tool itself.
// Both evaluations are held against them.

#include <gtest/gtest.h>

#include <vector>

#include "evaluate/fast_evaluation.hpp"
#include "evaluate/reference.hpp"
#include "synth.hpp"

namespace o3avk::evaluate {
namespace {

constexpr int month_digits[12] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8};

// The reference script's table: exact rationals of (j, a, w, m, c).
double kernel(int j, int a, int w, int m, int c) {
  return 1.0 / 5 + j / 100.0 + a / 10.0 + (w * w) / 40.0 + month_digits[m] / 50.0 + c / 30.0 + (c * c) / 700.0;
}
double density(int j, int a, int w, int m, int c) {
  return 1e12 * (1 + j / 20.0 + a / 7.0 + w / 9.0 + month_digits[m] * (c + 1) / 90.0 + (c * c) / 150.0);
}

constexpr double none = -90000.0;  // a layer without a value

TEST(Rules, RecordsWorkedOutInExactArithmetic) {
  struct Entry {
    int a, w, c;
  };
  struct Cell {
    int j, a, w, m, c;
  };
  auto column_cells = [](int j, int w, int m) {
    std::vector<Cell> cells;
    for (int a = 0; a < 2; ++a)
      for (int c = 0; c < 10; ++c) cells.push_back({j, a, w, m, c});
    return cells;
  };
  auto node_at = [](int a, int w, int from, int to) {
    std::vector<Entry> e;
    for (int c = from; c < to; ++c) e.push_back({a, w, c});
    return e;
  };
  std::vector<Entry> all_but_one;  // at albedo node 1, every column node but 325 DU
  for (int w = 0; w < 5; ++w)
    for (int c = 0; c < 10; ++c)
      if (c != 4) all_but_one.push_back({1, w, c});
  const struct {
    const char* name;
    double albedo, column;
    std::vector<int> marked_months;  // of every (a, w, c)
    std::vector<Entry> invalid;      // (a, w, c) whose kernel is 999 in every month and layer
    int layer;
    double avk, prof;
    std::vector<Cell> cells = {};  // single cells without data, as the latitude reduction leaves them
  } cases[] = {
      {"off every node", 0.3, 333, {}, {}, 0, 0.4902611656568745, 1439138982625.1848},
      {"off every node", 0.3, 333, {}, {}, 17, 0.66026116565687454, 2289138982625.1846},
      {"off every node", 0.3, 333, {}, {}, 42, 0.91026116565687454, 3539138982625.1846},
      {"off every node", 0.3, 333, {}, {}, 59, 1.0802611656568746, 4389138982625.1846},
      // Seasonal: a marked month away from the day leaves the spline through the others; one next
      // to the day leaves no value.
      {"a marked month", 0.3, 333, {7}, {}, 17, none, none},
      {"next to a marked month", 0.3, 333, {6}, {}, 17, none, none},
      // Albedo: a node without a value counts only where the albedo gives it no weight; otherwise
      // the column node (275 DU at 475 nm) is not usable.
      {"albedo node 0 without a value, albedo 0", 0.0, 333, {}, {{0, 1, 4}}, 17, 0.63090393783513354, 2249281443266.584},
      {"albedo node 1 without a value, albedo 0", 0.0, 333, {}, {{1, 1, 4}}, 17, 0.63026116565687451, 2246281839768.042},
      {"albedo node 0 without a value, albedo 0.3", 0.3, 333, {}, {{0, 1, 4}}, 17, 0.66090393783513357, 2292138586123.7271},
      {"albedo node 1 without a value, albedo 0.3", 0.3, 333, {}, {{1, 1, 4}}, 17, 0.66090393783513357, 2292138586123.7271},
      {"albedo node 0 without a value, albedo 1", 1.0, 333, {}, {{0, 1, 4}}, 17, 0.73026116565687449, 2389138982625.1846},
      {"albedo node 1 without a value, albedo 1", 1.0, 333, {}, {{1, 1, 4}}, 17, 0.73090393783513352, 2392138586123.7271},
      // Wavelength: no value where a node next to the wavelength has none; the spline through the
      // others where only a node further away has none.
      {"a wavelength node next to 494 nm without the column", 0.3, 333, {}, node_at(1, 1, 4, 10), 17, none, none},
      {"another wavelength node without the column", 0.3, 333, {}, node_at(1, 4, 4, 10), 17, 0.65890217634686477, 2289138982625.1846},
      // Column: a column on the only usable node gives that node's values.
      {"the column on the only usable node", 0.3, 325, {}, all_but_one, 17, 0.65287068946639826, 2276171956216.7256},
      // A single cell without data is treated as a marked node is, for its layer alone: its
      // series runs through the other months, has no value next to it (here as at albedo node 0
      // without a value above), and the layer beside it keeps its value.
      {"a marked cell away from the day", 0.3, 333, {}, {}, 17, 0.66011737688500349, 2288739569369.9878, {{17, 0, 1, 8, 4}}},
      {"a marked cell away from the day", 0.3, 333, {}, {}, 18, 0.67026116565687455, 2339138982625.1846, {{17, 0, 1, 8, 4}}},
      {"a marked cell next to the day", 0.3, 333, {}, {}, 17, 0.66090393783513357, 2292138586123.7271, {{17, 0, 1, 6, 4}}},
      {"a marked cell next to the day", 0.3, 333, {}, {}, 18, 0.67026116565687455, 2339138982625.1846, {{17, 0, 1, 6, 4}}},
      {"a marked cell next to the day, albedo 1", 1.0, 333, {}, {}, 17, 0.73026116565687449, 2389138982625.1846, {{17, 0, 1, 6, 4}}},
      {"marked cells of the column at a wavelength node next to 494 nm", 0.3, 333, {}, {}, 17, none, none, column_cells(17, 1, 7)},
      {"marked cells of the column at a wavelength node next to 494 nm", 0.3, 333, {}, {}, 18, 0.67026116565687455, 2339138982625.1846, column_cells(17, 1, 7)},
      {"marked cells of the column at another wavelength node", 0.3, 333, {}, {}, 17, 0.65890217634686477, 2289138982625.1846, column_cells(17, 4, 7)},
  };
  for (const auto& c : cases) {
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
    run.wavelength = 494.0;
    run.albedo_mode = AlbedoMode::fixed;
    run.fixed_albedo = c.albedo;
    run.unit = ProfileUnit::number_density;
    const FastEvaluator fast(t, run);
    Record reference;
    Record quick;
    evaluate_reference(t, run, 200.5, c.column, reference);
    fast.evaluate(200.5, c.column, quick);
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
