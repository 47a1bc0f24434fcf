#pragma once
// Measurements given as arrays rather than a list file, evaluated into arrays of the values a
// product holds (product_fields.hpp): the layers of each measurement side by side, NaN where a
// layer has no value, and the albedo it used.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "evaluate/fast_evaluation.hpp"
#include "evaluate/stages.hpp"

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

struct ProductArrays {
  double* avk = nullptr;       // count * n_layers
  double* prof = nullptr;      // count * n_layers, in the run's unit
  double* albedo = nullptr;    // count
  double* datetime = nullptr;  // count; none where null
  double* prof_nd = nullptr;   // count * n_layers, in number density; none where null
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
