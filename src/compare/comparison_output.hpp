#pragma once
// What a comparison writes: one row per station record that met a correlative sample, as a
// table (CSV) and as a netCDF product in the HARP conventions, and the summary on standard
// output.

#include <cmath>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "compare/collocation.hpp"
#include "compare/station.hpp"
#include "product/product_time.hpp"

namespace o3avk::compare {

// A pair as the outputs give it: columns in DU (the station's, tables::molecules_per_du), the
// difference smoothed minus station.
struct ComparisonRow {
  std::size_t station_index = 0;  // the record's position in its station product
  std::size_t station_product = 0;
  double station_time = 0.0;  // days since 2000-01-01
  double time = 0.0;          // the same, but strictly increasing over the rows (the CF time coordinate)
  double latitude = 0.0, longitude = 0.0;
  double station_column = 0.0, smoothed_column = 0.0, unsmoothed_column = 0.0;
  double difference = 0.0, difference_percent = 0.0;
  double unsmoothed_difference = 0.0, unsmoothed_difference_percent = 0.0;
  double hours_apart = 0.0, distance_km = 0.0;
  double correlative_latitude = 0.0, correlative_longitude = 0.0;
  std::size_t samples = 0;
  double underground_fraction = 0.0;
  int apriori_layers = 0;
  double bottom_altitude_km = 0.0, top_altitude_km = 0.0;
  std::size_t correlative_file = 0, correlative_index = 0;
  MeanSums sums;  // for Pick::mean
  // The air mass's centre's distance from the station, and the sun's azimuth, at the station's
  // measurement; NaN where the station product does not give them.
  double centre_distance_km = NAN, solar_azimuth = NAN;
  std::vector<LayerPick> layer_picks;  // for Location::layers, one a kernel layer
  std::vector<SampleRef> used;         // every sample it used, where the collocation kept them
};

// A warning about correlative files, once for all the files it holds for.
struct FileWarning {
  std::string what;
  std::string first;  // the first file it holds for
  std::size_t files = 0;
};
std::string warning_text(const FileWarning& w);

struct Comparison {
  std::string station_name = "unknown";
  double station_latitude = 0.0, station_longitude = 0.0, station_altitude = 0.0;  // m, NaN where unknown
  double station_first = NAN, station_last = NAN;  // the times of its records with a kernel
  std::vector<std::string> station_products;
  std::vector<std::string> correlative_files;
  std::string correlative_description;  // what the correlative is, from its files or its name
  Criteria criteria;
  std::string filter;
  std::vector<ComparisonRow> rows;  // in time order
  std::size_t without_kernel = 0;   // station records skipped: no kernel (polar night)
  std::size_t with_kernel = 0;
  std::size_t without_air_mass = 0;   // of those with a kernel, skipped where the location needs one: none
  std::size_t samples = 0;            // correlative samples read (after the filter), with a profile
  std::size_t filtered = 0;           // samples the filter left out
  std::size_t without_profile = 0;    // samples left out: no value in their profile
  std::size_t skipped_files = 0;      // files wholly outside the station's period, not read
  std::size_t skipped_samples = 0;    // and their samples
  std::size_t unreadable_files = 0;   // files skipped (--keep-going): not readable or not brought to the layers
  std::vector<FileWarning> warnings;  // what was assumed of the correlative files, and the files skipped
};

// A variable of the comparison's product, one value per row (or, for Location::layers, one per
// row and kernel layer): for every writer of one (the netCDF file, the Python module's Dataset).
struct ComparisonVariable {
  const char* name;
  const char* units;
  const char* description;
  bool whole;  // a 32-bit integer; a double otherwise
  double (*value)(const ComparisonRow& row);
  const char* standard_name = "";
  const char* calendar = "";
  bool of_mean = false;  // only where the pick is the mean: the sums that --merge adds up
  // Of each kernel layer, only where the location is the layers': what --merge picks the nearest
  // of, layer by layer (NaN, or -1 for a whole number, where a layer had no sample).
  double (*layer_value)(const LayerPick& pick) = nullptr;
};
const std::vector<ComparisonVariable>& comparison_variables();
// Those a comparison of this pick has.
std::vector<const ComparisonVariable*> comparison_variables(const Comparison& c);

// A value of the comparison as a whole: the station's (a scalar variable of the product), or a
// global attribute (the criteria, the filter, the summary's figures).
struct ComparisonValue {
  std::string name;
  std::variant<std::string, double> value;
  std::string units;        // of a variable
  std::string description;  // of a variable
};
// The station's name and altitude, as scalar variables (location_name, sensor_altitude).
std::vector<ComparisonValue> comparison_station_variables(const Comparison& c);
// The global attributes, but for the history, which each writer gives its own.
std::vector<ComparisonValue> comparison_attributes(const Comparison& c);

// The rows of `pairs` of `station`, in time order.
std::vector<ComparisonRow> comparison_rows(const StationRecords& station, const std::vector<Pair>& pairs);
// A row's columns in DU, its differences, how far apart and where its sample is, from its pair.
void set_pair_columns(ComparisonRow& row, const Pair& p);
// Its differences from its columns.
void set_differences(ComparisonRow& row);
// Rows in the station's records' order put in time order (stably), and their CF time coordinate.
void order_rows(std::vector<ComparisonRow>& rows);

// The location rule in words: where a record's samples are looked for.
std::string location_rule(const Criteria& c);

// Days since 2000-01-01 as "YYYY-MM-DDThh:mm:ssZ", to the second (proleptic Gregorian).
using product::iso_time;

// The table: a header line naming the columns, then one line per row.
std::string comparison_csv(const Comparison& c);
// The samples each pair used (ComparisonRow::used), one a line after a header line: the station
// record, its product, the correlative file and the sample's place in it, the products and files
// named as HARP's source_product names them (by their file names).
std::string pairs_csv(const Comparison& c);
// The summary for standard output: the station, the pairs, the records and samples skipped, the
// difference smoothed minus station (mean and standard deviation, median and robust spread, DU
// and %), the unsmoothed difference beside it, how far apart the pairs are, the fills, the
// correlation, then by month.
std::string comparison_summary(const Comparison& c);
// The netCDF product's bytes (CDF-2), made in memory by the netCDF library; `shown` names it in
// a failure.
std::string comparison_netcdf(const Comparison& c, const std::string& command_line, const std::string& shown);

}  // namespace o3avk::compare
