#pragma once
// The fast evaluation's loops over the 60 layers, built for the processor's vector width. Each
// applies one of the numeric routines' formulas to every layer, with the same operations as the
// routine itself.

#include <cstddef>

#include "numeric/spline.hpp"
#include "tables/band_table.hpp"

namespace o3avk::evaluate {

// In the seasonal stage's tables, a row's second derivatives lie this many values after its
// values, so that a loop reads both through one pointer.
inline constexpr std::size_t second_derivatives = tables::n_table_values;

// The rows of the series groups at albedo nodes 0 and 1 of one column and wavelength node
// around a day, both with the same node set: albedo node 0's values at the lower and the upper
// node of the spline point's interval, albedo node 1's n_layers values on, and the second
// derivatives of each second_derivatives values on.
struct AlbedoPairRows {
  numeric::SplinePoint at;
  const double* lo;
  const double* hi;
};

// numeric::spline_value at one point for every layer: out[j] from the layer's values and second
// derivatives at the point's two nodes.
void spline_values(const numeric::SplinePoint& point, const double* ylo, const double* yhi, const double* y2lo,
                   const double* y2hi, double* out);

// The wavelength stage's spline through the five wavelength nodes for every layer: values[w *
// n_layers + j] of layer j at node w, y2 alike their second derivatives. numeric::spline_value
// at the point, or the layer's value itself where it is the same at all five nodes.
void five_node_values(const numeric::SplinePoint& point, const double* values, const double* y2, double* out);

// The spline values of two series groups at their points (albedo nodes 0 and 1), then the
// albedo stage's straight line between them, in one pass. `y0` and `y20` are the first group's
// values and second derivatives with its nodes `stride` values apart; likewise `y1`, `y21`.
void seasonal_albedo_line(const numeric::SplinePoint& point0, const double* y0, const double* y20,
                          const numeric::SplinePoint& point1, const double* y1, const double* y21, std::size_t stride,
                          double albedo, double* out);

// The column stage's straight line between two usable column nodes whose entries both take the
// albedo stage's line, at each column node the line between the seasonal values of its two
// groups (`lower` at the column node below the measured column, `upper` at the one above):
// every layer in one pass, with the operations of spline_values, albedo_line and
// between_nodes in turn.
void albedo_and_column_lines(const AlbedoPairRows& lower, const AlbedoPairRows& upper, double albedo, double offset,
                             double width, double* out);

// The albedo stage's straight line between two layer vectors.
void albedo_line(double albedo, const double* p, const double* q, double* out);

// The column stage's straight line between two usable column nodes, for every layer.
void between_nodes(double offset, double width, const double* lo, const double* hi, double* out);

}  // namespace o3avk::evaluate
