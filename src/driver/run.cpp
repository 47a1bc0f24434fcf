#include "driver/run.hpp"

#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "driver/measurement_loop.hpp"
#include "driver/netcdf_product.hpp"
#include "driver/output_pair.hpp"
#include "driver/parallel.hpp"
#include "driver/record_layout.hpp"
#include "driver/standard_output.hpp"
#include "evaluate/fast_evaluation.hpp"
#include "textio/errors.hpp"

namespace o3avk::driver {

void run(const RunOptions& options) {
  const RunInputs in = read_inputs(options);
  for (const std::string& warning : in.warnings) std::cerr << "o3avk: warning: " << warning << '\n';

  try {
    const evaluate::FastEvaluator fast(in.site_tables, in.constants);

    // Every input has been read; now the outputs are checked and opened, before anything is
    // evaluated.
    // A product holds at least one measurement: HARP reads none with an empty time dimension. A
    // list without measurements writes none, and the earlier one goes with the earlier text
    // files, so that no product stands as if it were this run's.
    const bool no_product = !options.netcdf.empty() && in.measurements.size() == 0;
    if (no_product)
      std::cerr << "o3avk: warning: " << shown_name(options.directory, options.netcdf.string())
                << ": the list holds no measurement, and a product needs one: none is written, and an earlier one "
                   "is removed with the earlier text files\n";
    OutputPair outputs(options.directory, options.netcdf, no_product ? ProductOutput::removed : ProductOutput::written);
    std::optional<NetcdfProduct> product;
    if (outputs.product() != nullptr)
      product.emplace(*outputs.product(), shown_name(options.directory, options.netcdf.string()), in, options);
    const std::string avk_head = avk_header(in.settings);
    outputs.avk().write(avk_head.data(), avk_head.size());
    const std::string prof_head = prof_header(in.settings);
    outputs.prof().write(prof_head.data(), prof_head.size());

    const EchoFn echo = in.settings.progress_option == 1 ? EchoFn(write_standard_output) : EchoFn();
    measurement_loop(
        in.measurements, [&fast](double day, double column, evaluate::Record& r) { fast.evaluate(day, column, r); },
        echo, options.jobs == 0 ? usable_processors() : options.jobs, outputs.avk(), outputs.prof(),
        product ? ChunkFn([&product](std::size_t first, const Measurement* m, const evaluate::Record* r, std::size_t n) {
          product->write(first, m, r, n);
        })
                : ChunkFn());
    // What was evaluated is the list that was checked.
    in.measurements.check_unchanged();
    if (product) product->close();
    outputs.commit();
  } catch (const std::bad_alloc&) {
    throw InputError("out of memory while evaluating the measurements");
  }
}

}  // namespace o3avk::driver
