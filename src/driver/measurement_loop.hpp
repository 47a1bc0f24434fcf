#pragma once
// The measurement loop: every measurement evaluated and its two records formatted, in chunks
// spread over the processors, and written strictly in list order.

#include <functional>
#include <ostream>
#include <vector>

#include "driver/measurement_list.hpp"
#include "driver/output_files.hpp"
#include "evaluate/stages.hpp"

namespace o3avk::driver {

using EvaluateFn = std::function<void(double day, double column, evaluate::Record& out)>;

// `evaluate` must be safe to call from several threads at once. With `echo`, the progress
// lines of each measurement go to `out` after its records. Memory stays bounded: at most a few
// chunks per worker are in flight.
void measurement_loop(const std::vector<Measurement>& measurements, const EvaluateFn& evaluate, bool echo,
                      unsigned workers, PendingFile& avk_file, PendingFile& prof_file, std::ostream& out);

}  // namespace o3avk::driver
