/*
 * Applies the spline and straight-line formulas to all layers of a row in one loop, for the stages
 * that work on whole rows. A row is n_layers doubles side by side, and a spline point's klo and
 * khi choose the two rows between which it lies. No function keeps state, and the output must not
 * overlap an input, since the pointers are declared __restrict.
 */
#include "evaluate/layer_loops.hpp"

#include "evaluate/stages.hpp"
#include "numeric/line.hpp"
#include "numeric/vector_clones.hpp"

namespace o3avk::evaluate {

using tables::n_layers;

// The caller has already chosen the four rows, so klo and khi are not used for addressing here.
O3AVK_VECTOR_CLONES
void spline_values(const numeric::SplinePoint& point, const double* __restrict ylo, const double* __restrict yhi,
                   const double* __restrict y2lo, const double* __restrict y2hi, double* __restrict out) {
  const numeric::SplinePoint s = point;  // a copy that the stores cannot alias
  for (int j = 0; j < n_layers; ++j) out[j] = numeric::spline_value(s, ylo[j], yhi[j], y2lo[j], y2hi[j]);
}

// Both arrays hold five rows, one for each wavelength node, without gaps: with 60 layers and klo
// 2, the lower row starts at element 120.
O3AVK_VECTOR_CLONES
void five_node_values(const numeric::SplinePoint& point, const double* __restrict values, const double* __restrict y2,
                      double* __restrict out) {
  static_assert(tables::n_wavelength == 5, "the comparison below names every wavelength node");
  const numeric::SplinePoint s = point;
  const double* lo = values + static_cast<std::size_t>(s.klo) * n_layers;
  const double* hi = values + static_cast<std::size_t>(s.khi) * n_layers;
  const double* y2lo = y2 + static_cast<std::size_t>(s.klo) * n_layers;
  const double* y2hi = y2 + static_cast<std::size_t>(s.khi) * n_layers;
  for (int j = 0; j < n_layers; ++j) out[j] = numeric::spline_value(s, lo[j], hi[j], y2lo[j], y2hi[j]);
  // The spline of equal values is that value. A loop of its own: a choice between two values
  // read, with no operation that the choice would have to guard, runs at the vector width.
  for (int j = 0; j < n_layers; ++j) {
    const double first = values[j];
    // The spline's weighted sum can round equal values to a neighbouring number, so a layer with
    // the marker at all five nodes would not surely keep it exactly. The single & evaluates all
    // four comparisons without a branch. Values that are not numbers compare unequal and keep the
    // spline's result.
    const bool equal = (values[n_layers + j] == first) & (values[2 * n_layers + j] == first) &
                       (values[3 * n_layers + j] == first) & (values[4 * n_layers + j] == first);
    const double spline = out[j];
    out[j] = equal ? first : spline;
  }
}

// The width of the albedo nodes' interval is a constant 1, which the compiler takes out of the
// straight line's division exactly.
O3AVK_VECTOR_CLONES
void seasonal_albedo_line(const numeric::SplinePoint& point0, const double* __restrict y0, const double* __restrict y20,
                          const numeric::SplinePoint& point1, const double* __restrict y1, const double* __restrict y21,
                          std::size_t stride, double albedo, double* __restrict out) {
  const numeric::SplinePoint s0 = point0;
  const numeric::SplinePoint s1 = point1;
  // Rows are stride elements apart here, not n_layers. Each albedo node brings its own spline
  // point, so the two series may lie between different rows.
  const double* y0lo = y0 + static_cast<std::size_t>(s0.klo) * stride;
  const double* y0hi = y0 + static_cast<std::size_t>(s0.khi) * stride;
  const double* y20lo = y20 + static_cast<std::size_t>(s0.klo) * stride;
  const double* y20hi = y20 + static_cast<std::size_t>(s0.khi) * stride;
  const double* y1lo = y1 + static_cast<std::size_t>(s1.klo) * stride;
  const double* y1hi = y1 + static_cast<std::size_t>(s1.khi) * stride;
  const double* y21lo = y21 + static_cast<std::size_t>(s1.klo) * stride;
  const double* y21hi = y21 + static_cast<std::size_t>(s1.khi) * stride;
  const double offset = albedo_offset(albedo);
  for (int j = 0; j < n_layers; ++j) {
    const double p = numeric::spline_value(s0, y0lo[j], y0hi[j], y20lo[j], y20hi[j]);
    const double q = numeric::spline_value(s1, y1lo[j], y1hi[j], y21lo[j], y21hi[j]);
    out[j] = numeric::straight_line(offset, albedo_width, p, q);
  }
}

// Goes from eight table values to one result for each layer: day, then albedo, then column. This
// is the order of the path through entry_layers() and between_nodes(), and another order could
// round differently. If the albedo lines give 2 below and 6 above, an offset of 25 in a width of
// 100 gives 3.
O3AVK_VECTOR_CLONES
void albedo_and_column_lines(const AlbedoPairRows& lower, const AlbedoPairRows& upper, double albedo, double offset,
                             double width, double* __restrict out) {
  constexpr std::size_t d = second_derivatives;
  const numeric::SplinePoint s0 = lower.at;
  const numeric::SplinePoint s1 = upper.at;
  const double* __restrict lo0 = lower.lo;
  const double* __restrict hi0 = lower.hi;
  const double* __restrict lo1 = upper.lo;
  const double* __restrict hi1 = upper.hi;
  const double albedo_at = albedo_offset(albedo);
  for (int j = 0; j < n_layers; ++j) {
    // With 60 layers, layer 3 has its values at 3 and 63 and its second derivatives at d + 3 and d
    // + 63.
    const int k = j + n_layers;  // albedo node 1
    const double p0 = numeric::spline_value(s0, lo0[j], hi0[j], lo0[d + j], hi0[d + j]);
    const double q0 = numeric::spline_value(s0, lo0[k], hi0[k], lo0[d + k], hi0[d + k]);
    const double p1 = numeric::spline_value(s1, lo1[j], hi1[j], lo1[d + j], hi1[d + j]);
    const double q1 = numeric::spline_value(s1, lo1[k], hi1[k], lo1[d + k], hi1[d + k]);
    const double below = numeric::straight_line(albedo_at, albedo_width, p0, q0);
    const double above = numeric::straight_line(albedo_at, albedo_width, p1, q1);
    out[j] = numeric::straight_line(offset, width, below, above);
  }
}

O3AVK_VECTOR_CLONES
void albedo_line(double albedo, const double* __restrict p, const double* __restrict q, double* __restrict out) {
  const double offset = albedo_offset(albedo);
  for (int j = 0; j < n_layers; ++j) out[j] = numeric::straight_line(offset, albedo_width, p[j], q[j]);
}

// The width divides, so it must not be zero: the two rows have to belong to different column
// nodes. The single-node case is settled before this is called.
O3AVK_VECTOR_CLONES
void between_nodes(double offset, double width, const double* __restrict lo, const double* __restrict hi,
                   double* __restrict out) {
  for (int j = 0; j < n_layers; ++j) out[j] = numeric::straight_line(offset, width, lo[j], hi[j]);
}

}  // namespace o3avk::evaluate
