#pragma once
// A whole comparison: the station's products and the correlative files read, every station
// record paired and smoothed, and the outputs replaced together.

#include <string>
#include <vector>

#include "compare/collocation.hpp"
#include "compare/comparison_output.hpp"

namespace o3avk::compare {

struct CompareOptions {
  std::string station;                   // a station product, or a folder of them
  std::vector<std::string> correlative;  // files or folders (all their files, recursively)
  std::string output;                    // the comparison's netCDF product
  std::string csv;                       // the table as well, where given
  Criteria criteria;
  std::string filter;  // HARP operations applied to each correlative file at import
  std::string command_line = "o3avk-compare";
};

struct ComparisonInputs {
  std::vector<std::string> station, correlative;  // files, folders gone through
};
ComparisonInputs comparison_inputs(const CompareOptions& options);

// Reads the inputs and pairs them (Comparison's warnings say what it assumed). An IoError for a
// file that cannot be read, and where no station record meets a correlative sample. Safe from
// several threads: they take turns.
Comparison compare_inputs(const ComparisonInputs& inputs, const CompareOptions& options);

// Runs the comparison and gives the summary for standard output; what it assumed of a
// correlative file goes to standard error as a warning. A UsageError for an output name
// that is an input or the other output; an IoError for a file that cannot be read or written,
// and where no station record meets a correlative sample (nothing is written then).
std::string run_comparison(const CompareOptions& options);

}  // namespace o3avk::compare
