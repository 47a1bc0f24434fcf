#pragma once
// What a comparison writes: one row per station record that met a correlative sample, as a
// table (CSV) and as a netCDF product in the HARP conventions, and the summary on standard
// output.

#include <cstddef>
#include <string>
#include <vector>

#include "compare/collocation.hpp"
#include "compare/station.hpp"

namespace o3avk::compare {

// A pair as the outputs give it: columns in DU, the difference smoothed minus station.
struct ComparisonRow {
  std::size_t station_index = 0;  // the record's position in its station product
  std::size_t station_product = 0;
  double station_time = 0.0;  // days since 2000-01-01
  double latitude = 0.0, longitude = 0.0;
  double station_column = 0.0, smoothed_column = 0.0, unsmoothed_column = 0.0;
  double difference = 0.0, difference_percent = 0.0;
  double hours_apart = 0.0, distance_km = 0.0;
  std::size_t samples = 0;
  double underground_fraction = 0.0;
  int apriori_layers = 0;
  double top_altitude_km = 0.0;
  std::size_t correlative_file = 0, correlative_index = 0;
};

struct Comparison {
  std::vector<std::string> station_products;
  std::vector<std::string> correlative_files;
  std::vector<ComparisonRow> rows;
  std::size_t without_kernel = 0;  // station records skipped: no kernel (polar night)
  std::size_t with_kernel = 0;
  std::size_t samples = 0;            // correlative samples read (after the filter)
  std::size_t filtered = 0;           // samples the filter left out
  std::size_t skipped_files = 0;      // files wholly outside the station's period, not read
  std::size_t skipped_samples = 0;    // and their samples
  std::vector<std::string> warnings;  // what was assumed of the correlative files, each naming its file
};

// A variable of the comparison's product, one value per row: for every writer of one (the netCDF
// file, the Python module's Dataset).
struct ComparisonVariable {
  const char* name;
  const char* units;
  const char* description;
  bool whole;  // a 32-bit integer; a double otherwise
  double (*value)(const ComparisonRow& row);
};
const std::vector<ComparisonVariable>& comparison_variables();

// The rows of `pairs` of `station`; the columns converted to DU as HARP converts them.
std::vector<ComparisonRow> comparison_rows(const StationRecords& station, const std::vector<Pair>& pairs);

// The table: a header line naming the columns, then one line per row.
std::string comparison_csv(const Comparison& c);
// The summary for standard output: the pairs, the records skipped, the samples, the bias
// (mean and standard deviation, DU and %) and the correlation, then the same by month.
std::string comparison_summary(const Comparison& c);
// The netCDF product's bytes (CDF-2), made in memory by the netCDF library; `shown` names it in
// a failure.
std::string comparison_netcdf(const Comparison& c, const std::string& command_line, const std::string& shown);

}  // namespace o3avk::compare
