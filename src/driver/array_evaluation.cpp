#include "driver/array_evaluation.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "driver/parallel.hpp"
#include "driver/product_fields.hpp"
#include "tables/nodes.hpp"

namespace o3avk::driver {

namespace {

// Measurements a job evaluates: enough that taking a job costs nothing beside it, few enough
// that every thread gets several of a short array.
constexpr std::size_t job_size = 1024;

}  // namespace

void evaluate_arrays(const evaluate::FastEvaluator& evaluator, const evaluate::RunConstants& run,
                     const MeasurementArrays& in, const ProductArrays& out, unsigned threads) {
  constexpr std::size_t n = tables::n_layers;
  auto evaluate_range = [&](std::size_t first, std::size_t end) {
    evaluate::Record r;
    for (std::size_t i = first; i < end; ++i) {
      evaluator.evaluate(in.day[i], in.column[i], r);
      product_layers(r.avk, out.avk + i * n);
      product_layers(r.prof, out.prof + i * n);
      const ProductRow row = product_row(run, Measurement{in.year != nullptr ? in.year[i] : 0.0, in.day[i], in.column[i]});
      out.albedo[i] = row.albedo;
      if (out.datetime != nullptr) out.datetime[i] = row.datetime;
    }
  };
  std::vector<std::function<void()>> jobs;
  for (std::size_t first = 0; first < in.count; first += job_size)
    jobs.emplace_back([=] { evaluate_range(first, std::min(in.count, first + job_size)); });
  run_all(jobs, threads == 0 ? usable_processors() : threads);
}

}  // namespace o3avk::driver
