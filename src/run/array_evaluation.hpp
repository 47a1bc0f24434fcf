#pragma once
// Measurements given as arrays rather than a list file, evaluated into arrays of the values a
// product holds, a column for each of its variables asked for (product_fields.hpp): the layers of
// each measurement side by side, NaN where a layer has no value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "evaluate/fast_evaluation.hpp"
#include "evaluate/run_constants.hpp"
#include "input/run_settings.hpp"
#include "product/product_fields.hpp"
#include "product/product_order.hpp"

namespace o3avk::run {

// An input's step in bytes along each axis of the measurements' shape, as numpy's strides of
// the input broadcast to that shape: 0 along an axis the input is repeated on, negative for a
// reversed view.
using Strides = std::vector<std::ptrdiff_t>;

struct MeasurementArrays {
  const double* year = nullptr;  // needed only for datetimes
  const double* day = nullptr;
  const double* column = nullptr;
  std::size_t count = 0;

  // Without a shape, each input holds its measurements side by side, measurement i at [i].
  // With one (C order, count its product), each input lies as numpy lays out a view or a
  // broadcast: measurement (i0, i1, ...) at the input's pointer plus i0 * strides[0] +
  // i1 * strides[1] + ... bytes, so that a broadcast needs no copy of its inputs.
  std::vector<std::size_t> shape{};
  std::array<Strides, 3> strides{};  // of year, day and column, one per axis of the shape

  // Masks of inputs some of whose elements have no value (a numpy masked array's masked
  // entries), laid out as their inputs are, with strides of their own; null where an input has
  // none. A nonzero flag in any of them leaves its measurement without a value: NaN in every
  // output, its inputs not read. Only with a shape.
  std::array<const unsigned char*, 3> masks{};  // of year, day and column
  std::array<Strides, 3> mask_strides{};
};

// Where the values of a product's variable of each measurement go: values_per_measurement() of
// them for each measurement, side by side.
struct ProductColumn {
  const product::ProductVariable* variable;
  double* data;
};

// What evaluate_arrays writes: each column for each measurement. Without an order, measurement i
// is at i, and its row holds the measurement's values alone (no place in a product). With one,
// each measurement the order places is written at its record's place, its row with its place and
// what follows from its time at the settings' site (product::place_row), and those the order
// leaves out are not evaluated. Measurements are evaluated only where a column needs their layers.
struct ProductArrays {
  std::vector<ProductColumn> columns;
  const product::ProductOrder* order = nullptr;
  const input::RunSettings* settings = nullptr;  // with an order
};

// How often, at most, evaluate_arrays asks whether to go on: often enough that an interrupt
// takes effect at once as a person sees it, seldom enough that asking costs nothing beside the
// evaluation, and the caller may take a lock to answer.
inline constexpr double keep_going_interval_seconds = 0.01;

// Evaluates every measurement on up to `threads` threads (0, or more than the processors the
// process may use: one for each of them), the calling thread one of them. `evaluator` and `run`
// are those of one site.
// Where `keep_going` is given, the calling thread asks it between the measurements it evaluates,
// about every keep_going_interval_seconds; once it answers false, every thread stops after the
// few measurements it is evaluating, the outputs of the others left as they were, and
// evaluate_arrays returns false. Otherwise it returns true with every measurement evaluated.
bool evaluate_arrays(const evaluate::FastEvaluator& evaluator, const evaluate::RunConstants& run,
                     const MeasurementArrays& in, const ProductArrays& out, unsigned threads = 0,
                     const std::function<bool()>& keep_going = {});

}  // namespace o3avk::run
