#pragma once
// What a run did, in a few lines for --verbose: the measurements read, the records without a
// value and why, the ranges of the days and columns, and the files written.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "evaluate/fast_evaluation.hpp"
#include "evaluate/record.hpp"
#include "evaluate/run_constants.hpp"
#include "input/measurement_list.hpp"

namespace o3avk::run {

class RunSummary {
 public:
  // `fast` and `run` must outlive the summary; `fast` may be null where the run evaluates nothing.
  RunSummary(const evaluate::FastEvaluator* fast, const evaluate::RunConstants& run) : fast_(fast), run_(run) {}

  // A chunk's measurements and their records; safe from several threads at once.
  void add(const input::Measurement* measurements, const evaluate::Record* records, std::size_t count);

  // The block, one line each, without the tool's name; `written` the files the run wrote, as
  // messages name them.
  std::vector<std::string> lines(const input::MeasurementList& list, const std::vector<std::string>& written) const;

 private:
  struct Counts {
    std::uint64_t complete = 0;   // a value in every layer
    std::uint64_t partial = 0;    // some layers without one
    std::uint64_t day_nan = 0;    // none: the day is not a number
    std::uint64_t no_albedo = 0;  // none: the site albedo of the month is not finite
    std::uint64_t no_data = 0;    // none: the tables hold no data on the day (polar night)
    std::uint64_t column = 0;     // none: the column lies outside the table's usable nodes
    double first_day = 0.0, last_day = 0.0, least_column = 0.0, most_column = 0.0;
    bool any_day = false, any_column = false;
  };

  const evaluate::FastEvaluator* fast_;
  const evaluate::RunConstants& run_;
  mutable std::mutex mutex_;
  Counts counts_;
};

}  // namespace o3avk::run
