#pragma once
// A whole comparison: the station's products and the correlative files read, every station
// record paired and smoothed, and the outputs replaced together.

#include <map>
#include <string>
#include <vector>

#include "compare/collocation.hpp"
#include "compare/comparison_output.hpp"

namespace o3avk::compare {

struct CompareOptions {
  std::string station;                   // a station product, or a folder of them
  std::vector<std::string> correlative;  // files or folders (all their files, recursively)
  std::string output;                    // the comparison's netCDF product, where given
  std::string csv;                       // the table, where given (one of the two at least)
  std::string pairs;                     // the samples each pair used, where given (beside one of the two)
  Criteria criteria;
  std::string filter;       // HARP operations applied to each correlative file at import
  bool keep_going = false;  // a correlative file that cannot be read or brought to the layers skipped, with a warning
  // Processes that read the correlative files (0: one for each processor the process may use; 1:
  // this process alone, as in a program that has threads of its own).
  unsigned workers = 1;
  std::string command_line = "o3avk-compare";
  // How messages and the outputs name a file where not by its path (a Dataset the Python module
  // wrote to a temporary file): by path.
  std::map<std::string, std::string> names;
  // A part of a larger comparison (its files a part of the whole's): no pair is no failure, since
  // the other parts may have them.
  bool part = false;
  // What the correlative is called where not by the files and folders given (a part of a larger
  // comparison, called as the whole is).
  std::string description;
  // How messages name the settings: as the command line's options or the Python module's keywords.
  SettingNames setting_names = SettingNames::options;
};

// What a user calls the correlative: the names of the files and folders given, as they end (of a
// long list, as a shell's pattern gives one, the first three and how many more), or as `names`
// call them (a Dataset written to a temporary file).
std::string describe_correlatives(const std::vector<std::string>& given,
                                  const std::map<std::string, std::string>& names = {});

struct ComparisonInputs {
  std::vector<std::string> station, correlative;  // files, folders gone through
};
ComparisonInputs comparison_inputs(const CompareOptions& options);

// Reads the inputs and pairs them (Comparison's warnings say what it assumed). An IoError for a
// file that cannot be read (a correlative file only without keep_going), and where no station
// record meets a correlative sample: it names both periods and the nearest miss. Safe from
// several threads: they take turns.
Comparison compare_inputs(const ComparisonInputs& inputs, const CompareOptions& options);

// The start of the message where no record meets a sample: how many records and samples, and the
// criteria.
std::string no_pair_message(const Comparison& c);

// Runs the comparison and gives the summary for standard output; what it assumed of a
// correlative file goes to standard error as a warning. A UsageError for an output name
// that is an input or the other output; an IoError for a file that cannot be read or written,
// and where no station record meets a correlative sample (nothing is written then).
std::string run_comparison(const CompareOptions& options);

struct MergeOptions {
  std::vector<std::string> parts;  // comparisons' products, in the order of their correlative files
  std::string output, csv;         // as CompareOptions'
  std::string command_line = "o3avk-compare";
};

// Merges comparisons of parts of the correlative files into that of them all (comparison_merge)
// and writes it as run_comparison writes a comparison; gives its summary. A UsageError for an
// output name that is a part or the other output; an IoError for a part that is not a
// comparison's product, or is not of the same comparison as the first part.
std::string run_merge(const MergeOptions& options);

}  // namespace o3avk::compare
