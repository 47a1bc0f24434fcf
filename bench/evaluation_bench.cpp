// Costs inside the run, on one core: the fast evaluation against the straightforward one on the
// same measurements, record formatting, and the free-format reader's throughput.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "evaluate/fast_evaluation.hpp"
#include "evaluate/reference.hpp"
#include "input/measurement_list.hpp"
#include "input/run_inputs.hpp"
#include "output/record_layout.hpp"
#include "site/albedo_maps.hpp"
#include "site/position.hpp"
#include "site/site_tables.hpp"
#include "synth.hpp"
#include "tables/band_table.hpp"
#include "tables/bands.hpp"
#include "textio/fixed_width.hpp"

namespace {

using namespace o3avk;

// The inputs of a demonstration run (45.5 N, 494 nm, albedo maps, vmr; 4096 measurements),
// written to a scratch folder and read back as the tool reads them.
struct Fixture {
  site::SiteTables site;
  evaluate::RunConstants run;
  std::vector<input::Measurement> measurements;

  Fixture() {
    synth::Options options;
    options.measurements = 4096;
    std::string dir = (std::filesystem::temp_directory_path() / "o3avk-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const int k = site::locate_site(options.latitude, options.longitude).band_index;
    synth::write_inputs(dir, options, true, {k, k + 1});
    input::ReadOptions run_options;
    run_options.directory = dir;
    input::RunInputs in = input::read_inputs(run_options);
    std::filesystem::remove_all(dir);
    site = std::move(in.site_tables);
    run = in.constants;
    measurements = in.measurements.read_all();
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// One iteration is one measurement; items per second is measurements per second.
void BM_ReferenceEvaluation(benchmark::State& state) {
  const Fixture& f = fixture();
  evaluate::Record record;
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& m = f.measurements[k++ % f.measurements.size()];
    evaluate::evaluate_reference(f.site, f.run, m.day, m.column, record);
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceEvaluation)->Unit(benchmark::kMicrosecond);

void BM_FastEvaluation(benchmark::State& state) {
  const Fixture& f = fixture();
  const evaluate::FastEvaluator fast(f.site, f.run);
  evaluate::Record record;
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& m = f.measurements[k++ % f.measurements.size()];
    fast.evaluate(m.day, m.column, record);
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FastEvaluation)->Unit(benchmark::kMicrosecond);

// Both evaluations side by side on the same 2048 measurements, interleaved in rounds so that
// a change in the machine's speed touches both alike. Reports microseconds per measurement of
// each and their ratio.
void BM_FastAgainstReference(benchmark::State& state) {
  const Fixture& f = fixture();
  const evaluate::FastEvaluator fast(f.site, f.run);
  evaluate::Record record;
  constexpr std::size_t subset = 2048;
  constexpr std::size_t round = 128;
  constexpr int fast_repeats = 200;
  double reference_seconds = 0;
  double fast_seconds = 0;
  for (auto _ : state) {
    for (std::size_t first = 0; first < subset; first += round) {
      auto start = std::chrono::steady_clock::now();
      for (std::size_t k = first; k < first + round; ++k) {
        const auto& m = f.measurements[k];
        evaluate::evaluate_reference(f.site, f.run, m.day, m.column, record);
        benchmark::DoNotOptimize(record);
      }
      reference_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      start = std::chrono::steady_clock::now();
      for (int r = 0; r < fast_repeats; ++r)
        for (std::size_t k = first; k < first + round; ++k) {
          const auto& m = f.measurements[k];
          fast.evaluate(m.day, m.column, record);
          benchmark::DoNotOptimize(record);
        }
      fast_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const double reference_us = 1e6 * reference_seconds / static_cast<double>(subset * state.iterations());
  const double fast_us = 1e6 * fast_seconds / static_cast<double>(subset * fast_repeats * state.iterations());
  state.counters["reference_us"] = reference_us;
  state.counters["fast_us"] = fast_us;
  state.counters["ratio"] = reference_us / fast_us;
}
BENCHMARK(BM_FastAgainstReference)->Iterations(1)->Unit(benchmark::kSecond);

// The same measurement over and over: the fast evaluation with its tables in cache.
void BM_FastEvaluationOneMeasurement(benchmark::State& state) {
  const Fixture& f = fixture();
  const evaluate::FastEvaluator fast(f.site, f.run);
  evaluate::Record record;
  for (auto _ : state) {
    fast.evaluate(200.5, 300.0, record);
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FastEvaluationOneMeasurement)->Unit(benchmark::kMicrosecond);

// Both records of a measurement (120 layer values), with the fast field writer.
void BM_FormatTwoRecords(benchmark::State& state) {
  const Fixture& f = fixture();
  const evaluate::FastEvaluator fast(f.site, f.run);
  std::vector<evaluate::Record> records(256);
  for (std::size_t i = 0; i < records.size(); ++i)
    fast.evaluate(f.measurements[i].day, f.measurements[i].column, records[i]);
  char line[output::record_line_length];
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& r = records[k++ % records.size()];
    output::format_record(line, 2013, 200.5, 300.0, r.avk.data());
    output::format_record(line, 2013, 200.5, 300.0, r.prof.data());
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatTwoRecords)->Unit(benchmark::kMicrosecond);

// 120 values through the converter-only field writer, for comparison.
void BM_Format120ValuesByToChars(benchmark::State& state) {
  const Fixture& f = fixture();
  const evaluate::FastEvaluator fast(f.site, f.run);
  evaluate::Record r;
  fast.evaluate(f.measurements[0].day, f.measurements[0].column, r);
  char field[10];
  for (auto _ : state) {
    for (double v : r.avk) textio::put_e104_by_to_chars(field, v);
    for (double v : r.prof) textio::put_e104_by_to_chars(field, v);
    benchmark::DoNotOptimize(field);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Format120ValuesByToChars)->Unit(benchmark::kMicrosecond);

// The layer values the record writer meets: kernel values (about -1 ... 3), vmr profile values
// (1e-9 ... 1e-5), the same profiles in molec/cm3 (1e10 ... 1e13) and a share of -90000
// markers, interleaved as the records of a run bring them.
const std::vector<double>& layer_values() {
  static const std::vector<double> values = [] {
    const Fixture& f = fixture();
    const evaluate::FastEvaluator fast(f.site, f.run);
    std::vector<double> v;
    evaluate::Record r;
    for (std::size_t i = 0; i < 64; ++i) {
      fast.evaluate(f.measurements[i].day, f.measurements[i].column, r);
      for (std::size_t j = 0; j < r.avk.size(); ++j) {
        v.push_back(r.avk[j]);
        v.push_back(r.prof[j]);
        v.push_back(r.prof[j] * 2.5e18);  // vmr times the air number density near 15 km
        if (j % 16 == 0) v.push_back(-90000.0);
      }
    }
    return v;
  }();
  return values;
}

// One layer value through an E10.4 field writer; the "field" counter is seconds per field.
template <void (*put)(char*, double)>
void BM_E104Field(benchmark::State& state) {
  const std::vector<double>& values = layer_values();
  char field[textio::e_width];
  for (auto _ : state) {
    for (double v : values) {
      put(field, v);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
  state.counters["field"] = benchmark::Counter(
      static_cast<double>(values.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_E104Field, textio::put_e104)->Name("BM_E104Field/fast")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_E104Field, textio::put_e104_by_to_chars)
    ->Name("BM_E104Field/to_chars")
    ->Unit(benchmark::kMicrosecond);

// A kernel table's text through the table loader; bytes per second is the reader's speed.
void BM_LoadKernelTable(benchmark::State& state) {
  const std::string text = synth::avk_table_text(14);
  for (auto _ : state) benchmark::DoNotOptimize(tables::parse_band_table(text, "t", tables::TableKind::kernel));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadKernelTable)->Unit(benchmark::kMillisecond);

// An albedo map's text through the map reader, as a run reads each of the twelve.
void BM_ReadAlbedoMap(benchmark::State& state) {
  const std::string text = synth::albedo_map_text(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(site::read_site_albedo(text, "m", 45.5, 7.25, nullptr));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadAlbedoMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
