#pragma once
// Measurements given as arrays rather than a list file, evaluated into arrays of the values a
// product holds (product_fields.hpp): the layers of each measurement side by side, NaN where a
// layer has no value, and the albedo it used.

#include <cstddef>

#include "evaluate/fast_evaluation.hpp"
#include "evaluate/stages.hpp"

namespace o3avk::driver {

struct MeasurementArrays {
  const double* year = nullptr;  // needed only for datetimes
  const double* day = nullptr;
  const double* column = nullptr;
  std::size_t count = 0;
};

struct ProductArrays {
  double* avk = nullptr;       // count * n_layers
  double* prof = nullptr;      // count * n_layers
  double* albedo = nullptr;    // count
  double* datetime = nullptr;  // count; none where null
};

// Evaluates every measurement on up to `threads` threads (0: one for every processor the
// process may use), the calling thread one of them. `evaluator` and `run` are those of one site.
void evaluate_arrays(const evaluate::FastEvaluator& evaluator, const evaluate::RunConstants& run,
                     const MeasurementArrays& in, const ProductArrays& out, unsigned threads = 0);

}  // namespace o3avk::driver
