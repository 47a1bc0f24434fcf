#pragma once
// The fast evaluation's loops over the 60 layers, built for the processor's vector width. Each
// applies one of the numeric routines' formulas to every layer, with the same operations as the
// routine itself.

#include <cstddef>

#include "numeric/spline.hpp"

namespace o3avk::evaluate {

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

// The albedo stage's straight line between two layer vectors.
void albedo_line(double albedo, const double* p, const double* q, double* out);

// The column stage's straight line between two usable column nodes, for every layer.
void between_nodes(double offset, double width, const double* lo, const double* hi, double* out);

}  // namespace o3avk::evaluate
