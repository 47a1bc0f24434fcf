#pragma once
// The fast evaluation of a measurement. It performs the same floating-point operations on the
// same operands as the straightforward one and so gives the same values, bit for bit:
// - a seasonal series' second derivatives do not depend on the day, so each series is set up
//   once per run; the bracket, weights and interval of the day are computed once per measurement;
// - only the column nodes that the column stage uses are evaluated, where the kernel's
//   validity at a node is certain for every day (decided once per run from a bound on the
//   spline's values); the other nodes are evaluated to decide;
// - the wavelength spline runs over all 60 layers at once, with the nodes' own constants;
// - whatever the fast form does not cover (a day or an albedo that is not a number, end slopes
//   beyond the threshold) is computed by the straightforward routines.

#include <cstdint>
#include <vector>

#include "evaluate/stages.hpp"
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

 private:
  enum NodeState : std::uint8_t { node_valid, node_invalid, node_uncertain };
  struct AlbedoCase {
    std::vector<std::uint8_t> state;     // per (j, w, c): j + 60 (w + 5 c)
    std::uint16_t usable[5] = {};        // per w: usable column nodes when `uniform`
    bool uniform[5] = {};                // every layer has the same, certain, usable nodes
  };
  struct Season;

  void column_stage_uniform(const Season& s, const AlbedoCase& ac, int w, double column, double* avk_col,
                            double* prof_col) const;
  void column_stage_layer(const Season& s, const AlbedoCase& ac, int w, int j, double column, double& avk_col,
                          double& prof_col) const;
  void wavelength_stage(const double (*avk_col)[60], const double (*prof_col)[60], Record& out) const;

  const site::SiteTables& site_;
  RunConstants run_;
  numeric::SplinePoint wavelength_point_;  // the run's wavelength among the wavelength nodes
  std::vector<double> avk_y2_;            // second derivatives of every seasonal series, (j, a, w, m, c)
  std::vector<double> prof_y2_;
  std::vector<std::uint8_t> avk_flat_;    // series whose twelve values are all the same, (j, a, w, c)
  std::vector<std::uint8_t> prof_flat_;
  std::vector<std::uint8_t> avk_any_flat_;  // per (w, c): some series of the node is flat
  std::vector<std::uint8_t> prof_any_flat_;
  std::vector<AlbedoCase> albedo_cases_;  // one per month in albedo mode 1, else one
};

}  // namespace o3avk::evaluate
