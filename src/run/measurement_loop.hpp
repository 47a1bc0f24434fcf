#pragma once
// The measurement loop: every measurement evaluated and its two records formatted, in chunks
// spread over the processors, and written strictly in list order.

#include <exception>
#include <functional>
#include <string_view>
#include <vector>

#include "evaluate/record.hpp"
#include "input/measurement_list.hpp"
#include "output/output_set.hpp"
#include "product/product_order.hpp"

namespace o3avk::run {

using EvaluateFn = std::function<void(double day, double column, evaluate::Record& out)>;
using EchoFn = std::function<void(std::string_view text)>;
// Measurements [first, first + count) and their records, once a chunk is evaluated; called from
// the worker threads.
using ChunkFn = std::function<void(std::size_t first, const input::Measurement* measurements,
                                   const evaluate::Record* records, std::size_t count)>;

// Asked by the calling thread between pieces of work: true ends the run there (run::Interrupted).
using InterruptedFn = std::function<bool()>;

// What ends a run that its caller interrupted (InterruptedFn): the earlier outputs stay.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Every measurement of the list, read again chunk by chunk. `evaluate` must be safe to call from
// several threads at once. With an `echo`, the progress lines of the measurements go to it in
// list order, each chunk's after its records. The calling thread works too, beside up to
// `workers` - 1 more where they can be started. Memory stays bounded: at most a few chunks per
// worker are in flight, whatever the list's length. With a `chunk_done`, every chunk's records go
// to it as well. The first failure (of a write, of the echo, an `interrupted` that says so
// before one of the caller's chunks) stops the loop and is rethrown.
void measurement_loop(const input::MeasurementList& list, const EvaluateFn& evaluate, const EchoFn& echo,
                      unsigned workers, output::PendingFile& avk_file, output::PendingFile& prof_file,
                      const ChunkFn& chunk_done = {}, const InterruptedFn& interrupted = {});

// Records [first, first + count) of a product in its own order, with their measurements and
// their places in the list; called from the worker threads.
using RecordsFn =
    std::function<void(std::size_t first, const std::uint32_t* list_positions, const input::Measurement* measurements,
                       const evaluate::Record* records, std::size_t count)>;

// The records of a product whose order is not the list's, evaluated from the measurements the
// order holds (ProductOrder::held), in blocks of consecutive records spread over up to
// `workers` threads, each block handed to `write`. The first failure is rethrown.
void records_in_order(const product::ProductOrder& order, const EvaluateFn& evaluate, unsigned workers,
                      const RecordsFn& write, const InterruptedFn& interrupted = {});

}  // namespace o3avk::run
