/*
 * Turns a day and a column into a record in stages. evaluate() first settles what the day alone
 * decides, then a column stage fills one row of ColumnValues for each wavelength node, and
 * wavelength_stage() runs the spline across those rows. Layers in a node's base state are done as
 * a whole row; the others are computed singly afterwards and written over it. What the constructor
 * builds is only read later, and a measurement's own intermediate results live on the stack of the
 * call.
 */
#include "evaluate/fast_evaluation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "evaluate/layer_loops.hpp"
#include "evaluate/reference.hpp"
#include "numeric/interp_bracket.hpp"
#include "numeric/line.hpp"
#include "site/albedo_maps.hpp"

namespace o3avk::evaluate {

namespace {

using tables::n_column;
using tables::n_layers;
using tables::n_wavelength;

}  // namespace

// What a measurement's day decides: the day's point among each node set's months, the albedo in
// use and the validity plan of the day's place among the months.
struct FastEvaluator::Day {
  SeasonDay season;
  double albedo = 0.0;
  const ValidityPlan* plan = nullptr;
};

// The column stage's results, by wavelength node and layer, and where they hold a value: bit w
// of every_layer for all layers of wavelength node w, of in_range[j] for layer j alone.
struct FastEvaluator::ColumnValues {
  // Left uninitialised: the column stages write every layer at all wavelength nodes, a value or
  // missing_result, before wavelength_stage() reads them.
  double avk[n_wavelength][n_layers];
  double prof[n_wavelength][n_layers];
  std::uint32_t every_layer = 0;
  std::uint32_t in_range[n_layers] = {};

  // With every_layer 00110 and in_range[j] 01000, layer j holds a value at wavelength nodes 1, 2
  // and 3.
  std::uint32_t holds_value(int j) const { return every_layer | in_range[j]; }
};

// The fields are built in the order of their declaration, which matters: both tables need nodes_,
// and plans_ needs nodes_ and avk_. Usability is planned from the avk table alone.
FastEvaluator::FastEvaluator(const site::SiteTables& site, const RunConstants& run)
    : site_(site),
      run_(run),
      nodes_(site, run.choices.markers),
      avk_(site.avk, nodes_),
      prof_(site.prof, nodes_),
      plans_(nodes_, avk_, run),
      wavelength_point_(numeric::spline_point(tables::wavelength_nodes.data(), n_wavelength, run.wavelength)),
      wavelength_around_(wavelength_bracket(run.wavelength)) {}

double FastEvaluator::entry_value(const SeasonalTable& table, const Day& day, AlbedoSource source, int j, int w,
                                  int c) const {
  const int g0 = group_index(0, w, c);
  const int g1 = group_index(1, w, c);
  // Lower and upper evaluate one series, so the entry at the other albedo node is not read, usable
  // or not.
  switch (source) {
    case AlbedoSource::lower: return table.value(day.season, g0, j);
    case AlbedoSource::upper: return table.value(day.season, g1, j);
    default: return albedo_value(source, day.albedo, table.value(day.season, g0, j), table.value(day.season, g1, j));
  }
}

void FastEvaluator::entry_layers(const SeasonalTable& table, const Day& day, AlbedoSource source, int w, int c,
                                 double* out) const {
  const int g0 = group_index(0, w, c);
  const int g1 = group_index(1, w, c);
  switch (source) {
    case AlbedoSource::lower: table.layers(day.season, g0, out); return;
    case AlbedoSource::upper: table.layers(day.season, g1, out); return;
    // Every source but lower and upper is taken as the line here, so a caller must have ruled out
    // none.
    default: table.albedo_line_layers(day.season, g0, g1, day.albedo, out);
  }
}

// Fills the row of node w as if all layers were in the base state. The exceptional layers get
// provisional results, which column_stage_layer() must overwrite, so this has to run first.
void FastEvaluator::column_stage_uniform(const Day& day, int w, double column, ColumnValues& col) const {
  const auto wi = static_cast<std::size_t>(w);
  const int* nodes = day.plan->usable_nodes[wi].data();
  const double* col_valid = day.plan->usable_columns[wi].data();
  const int n_valid = day.plan->n_usable[wi];
  // The bracket counts positions in the list of usable nodes, not column nodes: with nodes {1, 3,
  // 4}, position 1 means column node 3.
  const ColumnBracket bracket = column_bracket(n_valid, col_valid, column);
  if (!bracket.in_range()) {
    std::fill_n(col.avk[w], n_layers, missing_result);
    std::fill_n(col.prof[w], n_layers, missing_result);
    return;
  }
  // The layers in the base state hold a value; the exceptions say for themselves.
  const std::uint64_t exceptions = day.plan->exceptions[wi];
  if (exceptions == 0) {
    col.every_layer |= 1u << w;
  } else {
    // Exceptions 101 leave layers 0 and 2 without bit w; a bit set for them here could not be
    // taken back by the layer stage.
    for (int j = 0; j < n_layers; ++j)
      if (!((exceptions >> j) & 1u)) col.in_range[j] |= 1u << w;
  }
  auto source = [&](int i) { return source_of(day.plan->base[wi][static_cast<std::size_t>(nodes[i])]); };
  if (bracket.kind == ColumnBracket::Kind::single) {
    entry_layers(avk_, day, source(0), w, nodes[0], col.avk[w]);
    entry_layers(prof_, day, source(0), w, nodes[0], col.prof[w]);
    return;
  }
  const int i = bracket.lower;
  const int k = bracket.upper;
  const double offset = bracket.offset;
  const double width = bracket.width;
  const bool both_lines = source(i) == AlbedoSource::line && source(k) == AlbedoSource::line;
  const int lower = group_index(0, w, nodes[i]);
  const int upper = group_index(0, w, nodes[k]);
  auto one_table = [&](const SeasonalTable& table, double* out) {
    AlbedoPairRows below;
    AlbedoPairRows above;
    // The combined loop needs the albedo line at both column nodes and rows from albedo_pair for
    // both. Otherwise each node's row is computed by its own source and the column line is drawn
    // between the two.
    if (both_lines && table.albedo_pair(day.season, lower, below) && table.albedo_pair(day.season, upper, above)) {
      albedo_and_column_lines(below, above, day.albedo, offset, width, out);
      return;
    }
    double lo[n_layers];
    double hi[n_layers];
    entry_layers(table, day, source(i), w, nodes[i], lo);
    entry_layers(table, day, source(k), w, nodes[k], hi);
    between_nodes(offset, width, lo, hi, out);
  };
  one_table(avk_, col.avk[w]);
  one_table(prof_, col.prof[w]);
}

// Handles one layer by gathering its own usable column nodes. Only avk is evaluated while
// gathering; prof waits for the bracket, so that it is computed at no more than the two nodes that
// count.
void FastEvaluator::column_stage_layer(const Day& day, int w, int j, double column, ColumnValues& col) const {
  int nodes[n_column];
  AlbedoSource sources[n_column];
  double col_valid[n_column];
  double avk_valid[n_column];
  int n_valid = 0;
  for (int c = 0; c < n_column; ++c) {
    const EntryState state = day.plan->state(j, w, c);
    if (state == EntryState::unusable) continue;
    AlbedoSource source = source_of(state);
    double kernel = 0.0;
    if (state == EntryState::uncertain) {
      const int g0 = group_index(0, w, c);
      const int g1 = group_index(1, w, c);
      const bool p_usable = day.plan->usable(g0, j);
      const bool q_usable = day.plan->usable(g1, j);
      // An unusable entry is not evaluated; the 0.0 only fills the argument, and the flag passed
      // beside it tells albedo_source so.
      const double p = p_usable ? avk_.value(day.season, g0, j) : 0.0;
      const double q = q_usable ? avk_.value(day.season, g1, j) : 0.0;
      source = albedo_source(run_.choices.markers, day.albedo, p_usable, p, q_usable, q);
      if (source == AlbedoSource::none) continue;
      kernel = albedo_value(source, day.albedo, p, q);
      // Written as a negation so that a kernel that is not a number is rejected too.
      if (!(kernel < valid_kernel_limit)) continue;
    } else {
      kernel = entry_value(avk_, day, source, j, w, c);
    }
    // The four lists share one index, and going through c in order keeps the columns in the order
    // of column_nodes, as the bracket search is given them.
    nodes[n_valid] = c;
    sources[n_valid] = source;
    col_valid[n_valid] = tables::column_nodes[c];
    avk_valid[n_valid] = kernel;
    ++n_valid;
  }
  const ColumnBracket bracket = column_bracket(n_valid, col_valid, column);
  if (!bracket.in_range()) {
    col.avk[w][j] = missing_result;
    col.prof[w][j] = missing_result;
    return;
  }
  col.in_range[j] |= 1u << w;
  const int lo = bracket.lower;
  const int hi = bracket.upper;
  // Usability was decided on avk alone; prof follows with the same nodes, albedo sources and
  // bracket, so both records rest on the same table entries.
  col.avk[w][j] = bracket.value(avk_valid[lo], avk_valid[hi]);
  col.prof[w][j] = bracket.value(entry_value(prof_, day, sources[lo], j, w, nodes[lo]),
                                 entry_value(prof_, day, sources[hi], j, w, nodes[hi]));
}

// Splines all layers through all five nodes first, markers included, and then replaces the layers
// whose rule asks for something else.
void FastEvaluator::wavelength_stage(const ColumnValues& col, Record& out) const {
  const double* x = tables::wavelength_nodes.data();
  const numeric::SplinePoint& at = wavelength_point_;
  auto five_nodes = [&](const double(*values)[n_layers], double* result) {
    double y2[n_wavelength][n_layers];
    numeric::spline_setup_lanes(x, n_wavelength, &values[0][0], &y2[0][0], n_layers, n_layers);
    five_node_values(at, &values[0][0], &y2[0][0], result);
  };
  five_nodes(col.avk, out.avk.data());
  five_nodes(col.prof, out.prof.data());
  // The second condition does not change inside the loop: if every layer has a value at all nodes,
  // no layer is visited.
  for (int j = 0; j < n_layers && col.every_layer != all_wavelengths; ++j) {
    const std::uint32_t in_range = col.holds_value(j);
    switch (wavelength_rule(run_.choices.markers, in_range, wavelength_around_)) {
      case WavelengthRule::all_nodes: break;
      case WavelengthRule::missing:
        out.avk[j] = missing_result;
        out.prof[j] = missing_result;
        break;
      case WavelengthRule::subset: {
        double avk[n_wavelength];
        double prof[n_wavelength];
        // A layer's values lie n_layers apart in the rows, while the subset spline takes them side
        // by side.
        for (int w = 0; w < n_wavelength; ++w) {
          avk[w] = col.avk[w][j];
          prof[w] = col.prof[w][j];
        }
        out.avk[j] = numeric::subset_spline_at(x, avk, n_wavelength, in_range, run_.wavelength);
        out.prof[j] = numeric::subset_spline_at(x, prof, n_wavelength, in_range, run_.wavelength);
        break;
      }
    }
  }
  finish_record(run_, out);
}

bool FastEvaluator::no_data_on(double day_number) const {
  const double reduced = reduce_day(day_number);
  if (std::isnan(reduced)) return false;
  return plans_.plan(day_months(reduced), albedo_case(run_, reduced)).no_data_near_wavelength;
}

void FastEvaluator::evaluate(double day_number, double column, Record& out) const {
  const double reduced = reduce_day(day_number);
  if (std::isnan(reduced)) {
    // Every seasonal value is then not a number, so no column node is usable anywhere: both
    // records are the marker in every layer, whatever the tables hold.
    out.avk.fill(missing_result);
    out.prof.fill(missing_result);
    // This path returns before finish_record(), so all three arrays are filled here.
    out.prof_nd.fill(missing_result);
    return;
  }
  const double albedo = albedo_in_use(run_, reduced);
  if (!std::isfinite(albedo)) {
    // The reference routine gets the day as read, not the reduced one.
    evaluate_reference(site_, run_, day_number, column, out);
    return;
  }
  Day day;
  day.albedo = albedo;
  nodes_.place(reduced, day.season);
  day.plan = &plans_.plan(day_months(reduced), albedo_case(run_, reduced));

  ColumnValues col;
  for (int w = 0; w < n_wavelength; ++w) {
    if (day.plan->uniform[static_cast<std::size_t>(w)]) {
      column_stage_uniform(day, w, column, col);
      // Visits the set bits from the lowest: for 10100, countr_zero gives layer 2, e &= e - 1
      // leaves 10000, then layer 4 follows and e is 0.
      for (std::uint64_t e = day.plan->exceptions[static_cast<std::size_t>(w)]; e != 0; e &= e - 1)
        column_stage_layer(day, w, std::countr_zero(e), column, col);
    } else {
      for (int j = 0; j < n_layers; ++j) column_stage_layer(day, w, j, column, col);
    }
  }
  wavelength_stage(col, out);
}

}  // namespace o3avk::evaluate
