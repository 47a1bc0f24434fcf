#pragma once
// The fast evaluation of a measurement. It performs the same floating-point operations on the
// same operands as the straightforward one, under either set of marker rules, and so gives the
// same values, bit for bit:
// - the seasonal stage sets each series up once per run (SeasonalTable); a measurement places
//   its day among each node set's months once and evaluates;
// - only the column nodes that the column stage uses are evaluated, where a validity plan made
//   once per run (ValidityPlans) says which nodes are usable; only the entries it leaves
//   uncertain are evaluated to decide;
// - the wavelength spline runs over all 60 layers at once, with the nodes' own constants;
// - a day that is not a number has no value in any layer; an albedo that is not finite is
//   computed by the straightforward routines.

#include "evaluate/seasonal_table.hpp"
#include "evaluate/stages.hpp"
#include "evaluate/validity_plan.hpp"
#include "numeric/spline.hpp"
#include "site/site_tables.hpp"

namespace o3avk::evaluate {

class FastEvaluator {
 public:
  // `site` must outlive the evaluator.
  FastEvaluator(const site::SiteTables& site, const RunConstants& run);

  // One measurement from its day number as read and its column. Safe to call from several
  // threads at once.
  void evaluate(double day, double column, Record& out) const;

  // Whether on this day (as read) the tables hold no data at a wavelength node next to the run's
  // wavelength, whatever the column (polar night): a record without a value in any layer, for
  // that reason. False for a day that is not a number.
  bool no_data_on(double day) const;

 private:
  struct Day;
  struct ColumnValues;

  double entry_value(const SeasonalTable& table, const Day& day, AlbedoSource source, int j, int w, int c) const;
  void entry_layers(const SeasonalTable& table, const Day& day, AlbedoSource source, int w, int c, double* out) const;
  void column_stage_uniform(const Day& day, int w, double column, ColumnValues& col) const;
  void column_stage_layer(const Day& day, int w, int j, double column, ColumnValues& col) const;
  void wavelength_stage(const ColumnValues& col, Record& out) const;

  const site::SiteTables& site_;
  RunConstants run_;
  SeasonNodes nodes_;
  SeasonalTable avk_;
  SeasonalTable prof_;
  ValidityPlans plans_;
  numeric::SplinePoint wavelength_point_;   // the run's wavelength among the wavelength nodes
  numeric::NodeBracket wavelength_around_;  // the wavelength nodes around it
};

}  // namespace o3avk::evaluate
