#include "run/run.hpp"

#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "evaluate/fast_evaluation.hpp"
#include "files/errors.hpp"
#include "output/commit_journal.hpp"
#include "output/output_set.hpp"
#include "output/record_layout.hpp"
#include "output/standard_output.hpp"
#include "parallel/parallel.hpp"
#include "product/netcdf_product.hpp"
#include "run/measurement_loop.hpp"
#include "run/run_files.hpp"
#include "run/summary.hpp"
#include "site/position.hpp"
#include "tables/bands.hpp"

namespace o3avk::run {

namespace {

// Every input of the run: the settings read and checked, then, once no output can take the name
// of an input or of another output, the rest.
input::RunInputs read_run_inputs(const RunOptions& options, unsigned jobs) {
  const std::filesystem::path& dir = options.directory;
  input::ReadOptions read;
  read.directory = dir;
  read.choices = options.choices;
  read.jobs = jobs;
  // A product records what it came from: every input file's name and SHA-256, in read order.
  read.digests = !options.netcdf.empty();
  read.settings_name = files::shown_name(dir, input::settings_file_name);
  std::string settings_digest;
  input::RunSettings settings = input::read_run_settings(dir, read.digests ? &settings_digest : nullptr);
  std::optional<int> band_index;
  if (!input::check_run_settings(settings, read.settings_name))
    band_index = site::locate_site(settings.site_lat_given, settings.site_lon_given).band_index;
  check_run_files(run_files(options, settings, band_index));
  input::RunInputs in = input::read_inputs(std::move(settings), read, settings_digest);
  for (const std::string& warning : in.warnings) std::cerr << "o3avk: warning: " << files::shown_text(warning) << '\n';
  return in;
}

// Every measurement evaluated into the outputs: the text files in list order, the product (and
// the summary) chunk by chunk, or, for a list out of time order, the product's records again in
// their own order.
void evaluate_into(const RunOptions& options, const input::RunInputs& in, const evaluate::FastEvaluator& fast,
                   unsigned jobs, output::OutputSet& outputs, const product::ProductOrder& order,
                   std::optional<product::NetcdfProduct>& product, std::optional<RunSummary>& summary) {
  const auto evaluate = [&fast](double day, double column, evaluate::Record& r) { fast.evaluate(day, column, r); };
  const EchoFn echo = in.settings.progress_option == 1 ? EchoFn(output::write_standard_output) : EchoFn();
  const ChunkFn chunk = product || summary
                            ? ChunkFn([&product, &summary, &order](std::size_t first, const input::Measurement* m,
                                                                   const evaluate::Record* r, std::size_t n) {
                                if (product && order.as_listed()) product->write(first, m, r, n);
                                if (summary) summary->add(m, r, n);
                              })
                            : ChunkFn();
  measurement_loop(in.measurements, evaluate, echo, jobs, outputs.avk(), outputs.prof(), chunk, options.interrupted);
  if (product && !order.as_listed())
    records_in_order(
        order, evaluate, jobs,
        [&product](std::size_t first, const std::uint32_t* listed, const input::Measurement* m,
                   const evaluate::Record* r, std::size_t n) { product->write_in_order(first, listed, m, r, n); },
        options.interrupted);
  if (options.interrupted && options.interrupted()) throw Interrupted();
}

}  // namespace

void run(const RunOptions& options) {
  const std::filesystem::path& dir = options.directory;
  // A commit that a run ended in is concluded first, whatever this run then finds in the settings.
  output::conclude_unfinished_commit(dir, options.wait_seconds);
  const unsigned jobs = parallel::thread_count(options.jobs);
  const input::RunInputs in = read_run_inputs(options, jobs);

  try {
    // A list without measurements evaluates nothing: the evaluator's set-up (the seasonal
    // splines, the validity plans) would be most of such a run's work after its reads.
    std::optional<evaluate::FastEvaluator> fast;
    if (in.measurements.size() > 0) fast.emplace(in.site_tables, in.constants);

    // Every input has been read; now the outputs are checked and opened, before anything is
    // evaluated.
    // A product holds at least one measurement: HARP reads none with an empty time dimension. A
    // list without measurements writes none, and the earlier one goes with the earlier text
    // files, so that no product stands as if it were this run's.
    // The product holds the measurements in time order, those without a time left out.
    const product::ProductOrder order =
        options.netcdf.empty() ? product::ProductOrder() : product::ProductOrder::of_list(in.measurements);
    const bool no_product = !options.netcdf.empty() && order.records() == 0;
    const std::string product_name = files::shown_name(dir, options.netcdf.string());
    if (no_product)
      std::cerr << "o3avk: warning: " << product_name
                << (in.measurements.size() == 0 ? ": the list holds no measurement"
                                                : ": no measurement of the list has a time")
                << ", and a product needs one: none is written, and an earlier one is removed with the earlier "
                   "text files\n";
    output::OutputSet outputs(dir, options.netcdf,
                              no_product ? output::ProductOutput::removed : output::ProductOutput::written,
                              options.wait_seconds);
    std::optional<product::NetcdfProduct> product;
    if (outputs.product() != nullptr)
      product.emplace(*outputs.product(), product_name, in, order, options.station, options.command_line);
    const std::string avk_head = output::avk_header(in.settings);
    outputs.avk().write(avk_head.data(), avk_head.size());
    const std::string prof_head = output::prof_header(in.settings, in.constants.unit);
    outputs.prof().write(prof_head.data(), prof_head.size());

    std::optional<RunSummary> summary;
    if (options.verbose) summary.emplace(fast ? &*fast : nullptr, in.constants);
    if (fast)
      evaluate_into(options, in, *fast, jobs, outputs, order, product, summary);
    else if (options.interrupted && options.interrupted())
      throw Interrupted();
    // What was evaluated is the list that was checked.
    in.measurements.check_unchanged();
    if (product) product->close();
    outputs.commit();
    // Said of the product that now stands.
    if (product)
      for (const std::string& warning : {product::left_out_warning(order), product::moved_times_warning(order)})
        if (!warning.empty()) std::cerr << "o3avk: warning: " << product_name << ": " << warning << '\n';
    if (summary) {
      std::vector<std::string> written = {files::shown_name(dir, output::avk_output_name),
                                          files::shown_name(dir, output::prof_output_name)};
      if (product) written.push_back(product_name);
      for (const std::string& line : summary->lines(in.measurements, written))
        std::cerr << "o3avk: " << files::shown_text(line) << '\n';
    }
  } catch (const std::bad_alloc&) {
    throw IoError("out of memory while evaluating the measurements");
  }
}

}  // namespace o3avk::run
