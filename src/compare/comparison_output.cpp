#include "compare/comparison_output.hpp"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "files/errors.hpp"
#include "output/output_name.hpp"
#include "product/netcdf_library.hpp"
#include "product/product_fields.hpp"
#include "product/product_order.hpp"
#include "tables/nodes.hpp"

namespace o3avk::compare {

namespace {

// Shortest text that reads back as the same double.
std::string exact(double v) {
  if (std::isnan(v)) return "nan";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// Mean and standard deviation, median and robust spread (1.4826 times the median absolute
// deviation, the standard deviation where the differences are normal, but for outliers).
struct Spread {
  std::size_t n = 0;
  double mean = NAN, sd = NAN, median = NAN, robust = NAN;
};

double median_of(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2.0;
}

Spread spread(const std::vector<double>& v) {
  Spread s;
  s.n = v.size();
  if (v.empty()) return s;
  double sum = 0.0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  double squares = 0.0;
  for (double x : v) squares += (x - s.mean) * (x - s.mean);
  s.sd = v.size() > 1 ? std::sqrt(squares / static_cast<double>(v.size() - 1)) : 0.0;
  s.median = median_of(v);
  std::vector<double> deviations;
  for (double x : v) deviations.push_back(std::fabs(x - s.median));
  s.robust = 1.4826 * median_of(deviations);
  return s;
}

std::string fixed(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The figures of a set of rows: differences, columns, how far apart.
struct Figures {
  Spread du, percent, unsmoothed_du, unsmoothed_percent, hours, km;
  double correlation = NAN;
  std::string correlation_text;
  std::size_t filled_pairs = 0, filled_layers = 0;
};

Figures figures_of(const std::vector<const ComparisonRow*>& rows) {
  std::vector<double> du, percent, raw_du, raw_percent, hours, km, station, smoothed;
  Figures f;
  for (const ComparisonRow* r : rows) {
    du.push_back(r->difference);
    percent.push_back(r->difference_percent);
    raw_du.push_back(r->unsmoothed_difference);
    raw_percent.push_back(r->unsmoothed_difference_percent);
    hours.push_back(std::fabs(r->hours_apart));
    km.push_back(r->distance_km);
    station.push_back(r->station_column);
    smoothed.push_back(r->smoothed_column);
    f.filled_pairs += r->apriori_layers > 0 ? 1 : 0;
    f.filled_layers += static_cast<std::size_t>(r->apriori_layers);
  }
  f.du = spread(du);
  f.percent = spread(percent);
  f.unsmoothed_du = spread(raw_du);
  f.unsmoothed_percent = spread(raw_percent);
  f.hours = spread(hours);
  f.km = spread(km);
  const Spread s = spread(station), m = spread(smoothed);
  double covariance = 0.0;
  for (std::size_t i = 0; i < station.size(); ++i) covariance += (station[i] - s.mean) * (smoothed[i] - m.mean);
  const double n = static_cast<double>(station.size());
  // Undefined for one pair, or where either column stays the same: said so, not "nan".
  if (station.size() < 2) {
    f.correlation_text = "correlation undefined (one pair)";
  } else if (s.sd == 0.0 || m.sd == 0.0) {
    f.correlation_text = "correlation undefined (a column without spread)";
  } else {
    f.correlation = covariance / (n - 1) / (s.sd * m.sd);
    f.correlation_text = "correlation " + fixed(f.correlation, 4);
  }
  return f;
}

std::vector<const ComparisonRow*> all_rows(const Comparison& c) {
  std::vector<const ComparisonRow*> rows;
  for (const ComparisonRow& r : c.rows) rows.push_back(&r);
  return rows;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "45.50 N, 7.25 E, 300 m", or "altitude unknown".
std::string place_text(const Comparison& c) {
  const double lat = c.station_latitude, lon = c.station_longitude;
  std::string text =
      fixed(std::fabs(lat), 2) + (lat < 0 ? " S, " : " N, ") + fixed(std::fabs(lon), 2) + (lon < 0 ? " W, " : " E, ");
  return text +
         (std::isnan(c.station_altitude) ? std::string("altitude unknown") : fixed(c.station_altitude, 0) + " m");
}

std::string spread_text(const Spread& du, const Spread& percent) {
  return fixed(du.mean, 2) + " +- " + fixed(du.sd, 2) + " DU (" + fixed(percent.mean, 2) + " +- " +
         fixed(percent.sd, 2) + " %)";
}

std::string median_text(const Spread& du, const Spread& percent) {
  return "median " + fixed(du.median, 2) + " DU (" + fixed(percent.median, 2) + " %)";
}

}  // namespace

std::string location_rule(const Criteria& c) {
  switch (c.location) {
    case Location::station: return "samples within the distance of the station";
    case Location::airmass: return "samples within the distance of the air mass's centre";
    case Location::footprint: return "the mean of the samples inside the air mass's footprint (HARP's point-in-area)";
    case Location::layers: return "each layer from the sample nearest its own air-mass point, within the distance";
  }
  return "";
}

std::string warning_text(const FileWarning& w) {
  if (w.files <= 1) return w.first + ": " + w.what;
  return w.first + " and " + plural(w.files - 1, "more file", "more files") + ": " + w.what;
}

const std::vector<ComparisonVariable>& comparison_variables() {
  static const std::vector<ComparisonVariable> list = {
      // HARP goes by `datetime`; readers of the CF conventions (xarray's .sel, .resample) index
      // by a variable named after the dimension, which must increase strictly.
      {"time", "days since 2000-01-01",
       "time of the station's measurement, as in datetime, but strictly increasing: a pair whose time is not later "
       "than the one before it is put 1 ms after that one",
       false, [](const ComparisonRow& r) { return r.time; }, "time", "proleptic_gregorian"},
      {"datetime", "days since 2000-01-01", "time of the station's measurement", false,
       [](const ComparisonRow& r) { return r.station_time; }, "", "proleptic_gregorian"},
      {"latitude", "degree_north", "station latitude", false, [](const ComparisonRow& r) { return r.latitude; },
       "latitude"},
      {"longitude", "degree_east", "station longitude", false, [](const ComparisonRow& r) { return r.longitude; },
       "longitude"},
      {"station_index", "", "position of the record in its station product, from 0", true,
       [](const ComparisonRow& r) { return static_cast<double>(r.station_index); }},
      {"station_product", "", "the station product, from 0, as the attribute station_products lists them", true,
       [](const ComparisonRow& r) { return static_cast<double>(r.station_product); }},
      {"station_column", "DU", "ozone column the station measured", false,
       [](const ComparisonRow& r) { return r.station_column; }},
      {"smoothed_column", "DU", "the correlative profile smoothed with the station's kernel: sum A x + sum (1 - A) xa",
       false, [](const ComparisonRow& r) { return r.smoothed_column; }},
      {"unsmoothed_column", "DU", "the correlative profile's column over the kernel's layers", false,
       [](const ComparisonRow& r) { return r.unsmoothed_column; }},
      {"difference", "DU", "smoothed_column minus station_column", false,
       [](const ComparisonRow& r) { return r.difference; }},
      {"difference_percent", "%", "difference in percent of station_column", false,
       [](const ComparisonRow& r) { return r.difference_percent; }},
      {"hours_apart", "h",
       "time of the correlative sample minus the station's (for --pick mean the mean of its absolute values)", false,
       [](const ComparisonRow& r) { return r.hours_apart; }},
      {"distance_km", "km", "distance between the station and the correlative sample (for --pick mean their mean)",
       false, [](const ComparisonRow& r) { return r.distance_km; }},
      {"correlative_latitude", "degree_north", "latitude of the correlative sample (for --pick mean the mean place)",
       false, [](const ComparisonRow& r) { return r.correlative_latitude; }},
      {"correlative_longitude", "degree_east", "longitude of the correlative sample (for --pick mean the mean place)",
       false, [](const ComparisonRow& r) { return r.correlative_longitude; }},
      {"samples", "", "correlative samples within the criteria", true,
       [](const ComparisonRow& r) { return static_cast<double>(r.samples); }},
      {"underground_fraction", "", "part of the lowest kernel layer below the station's ground", false,
       [](const ComparisonRow& r) { return r.underground_fraction; }},
      {"apriori_layers", "",
       "kernel layers above the ground that take the station's a priori in whole or in part, where the correlative "
       "profile has no value: a gap, below its bottom or above its top (for --pick mean the most of any sample)",
       true, [](const ComparisonRow& r) { return static_cast<double>(r.apriori_layers); }},
      {"bottom_altitude_km", "km",
       "bottom of the correlative profile's values (for --pick mean the highest of the samples')", false,
       [](const ComparisonRow& r) { return r.bottom_altitude_km; }},
      {"top_altitude_km", "km", "top of the correlative profile's values (for --pick mean the lowest of the samples')",
       false, [](const ComparisonRow& r) { return r.top_altitude_km; }},
      {"correlative_file", "", "the correlative file, from 0, as the attribute correlative_files lists them", true,
       [](const ComparisonRow& r) { return static_cast<double>(r.correlative_file); }},
      {"correlative_index", "", "position of the sample in its correlative file as delivered, from 0", true,
       [](const ComparisonRow& r) { return static_cast<double>(r.correlative_index); }},
      {"centre_distance_km", "km",
       "distance of the centre of the air mass the station's measurement saw from the station (NaN where the station "
       "product gives none)",
       false, [](const ComparisonRow& r) { return r.centre_distance_km; }},
      {"solar_azimuth_angle", "degree",
       "azimuth of the sun at the station's measurement, clockwise from north (NaN where the station product gives "
       "none)",
       false, [](const ComparisonRow& r) { return r.solar_azimuth; }, "solar_azimuth_angle"},
      // What merges comparisons of parts of the files into that of them all (--merge): the sums of
      // the means, added up part by part.
      {"smoothed_column_sum", "molec/cm2", "for --pick mean: the sum of the samples' smoothed columns", false,
       [](const ComparisonRow& r) { return r.sums.smoothed; }, "", "", true},
      {"unsmoothed_column_sum", "molec/cm2", "for --pick mean: the sum of the samples' unsmoothed columns", false,
       [](const ComparisonRow& r) { return r.sums.unsmoothed; }, "", "", true},
      {"hours_apart_sum", "h", "for --pick mean: the sum of the samples' absolute hours apart", false,
       [](const ComparisonRow& r) { return r.sums.hours; }, "", "", true},
      {"distance_km_sum", "km", "for --pick mean: the sum of the samples' distances", false,
       [](const ComparisonRow& r) { return r.sums.km; }, "", "", true},
      {"place_x_sum", "", "for --pick mean: the sum of the samples' places as unit vectors, x (towards 0 N 0 E)", false,
       [](const ComparisonRow& r) { return r.sums.x; }, "", "", true},
      {"place_y_sum", "", "for --pick mean: the same, y (towards 0 N 90 E)", false,
       [](const ComparisonRow& r) { return r.sums.y; }, "", "", true},
      {"place_z_sum", "", "for --pick mean: the same, z (towards the north pole)", false,
       [](const ComparisonRow& r) { return r.sums.z; }, "", "", true},
      // What each kernel layer took with --location layers, by which --merge picks each layer's
      // nearest sample again.
      {"layer_distance_km", "km",
       "for --location layers: distance of the layer's sample from the layer's air-mass point (NaN: no sample within "
       "the criteria, the layer takes the station's a priori)",
       false, nullptr, "", "", false,
       [](const LayerPick& p) { return std::isfinite(p.distance_km) ? p.distance_km : NAN; }},
      {"layer_hours_apart", "h", "for --location layers: time of the layer's sample minus the station's", false,
       nullptr, "", "", false, [](const LayerPick& p) { return std::isfinite(p.distance_km) ? p.hours_apart : NAN; }},
      {"layer_correlative_file", "", "for --location layers: the layer's sample's file, as correlative_file (-1: none)",
       true, nullptr, "", "", false,
       [](const LayerPick& p) { return std::isfinite(p.distance_km) ? static_cast<double>(p.file) : -1.0; }},
      {"layer_correlative_index", "",
       "for --location layers: the layer's sample's place in its file, as correlative_index (-1: none)", true, nullptr,
       "", "", false,
       [](const LayerPick& p) { return std::isfinite(p.distance_km) ? static_cast<double>(p.index) : -1.0; }},
      {"layer_correlative_latitude", "degree_north", "for --location layers: latitude of the layer's sample", false,
       nullptr, "", "", false, [](const LayerPick& p) { return p.latitude; }},
      {"layer_correlative_longitude", "degree_east", "for --location layers: longitude of the layer's sample", false,
       nullptr, "", "", false, [](const LayerPick& p) { return p.longitude; }},
      {"layer_smoothed_column", "molec/cm2",
       "for --location layers: the layer's part of the smoothed column, A x + (1 - A) xa over its part above the "
       "station",
       false, nullptr, "", "", false, [](const LayerPick& p) { return p.smoothed; }},
      {"layer_unsmoothed_column", "molec/cm2", "for --location layers: the layer's part of the unsmoothed column",
       false, nullptr, "", "", false, [](const LayerPick& p) { return p.unsmoothed; }},
      {"layer_apriori", "", "for --location layers: 1 where the layer took some of the station's a priori", true,
       nullptr, "", "", false, [](const LayerPick& p) { return p.apriori ? 1.0 : 0.0; }},
      {"layer_bottom_altitude_km", "km", "for --location layers: bottom of the values of the layer's sample", false,
       nullptr, "", "", false, [](const LayerPick& p) { return p.bottom; }},
      {"layer_top_altitude_km", "km", "for --location layers: top of the values of the layer's sample", false, nullptr,
       "", "", false, [](const LayerPick& p) { return p.top; }},
  };
  return list;
}

std::vector<const ComparisonVariable*> comparison_variables(const Comparison& c) {
  std::vector<const ComparisonVariable*> list;
  for (const ComparisonVariable& v : comparison_variables())
    if ((!v.of_mean || c.criteria.pick == Pick::mean) &&
        (v.layer_value == nullptr || c.criteria.location == Location::layers))
      list.push_back(&v);
  return list;
}

std::vector<ComparisonValue> comparison_station_variables(const Comparison& c) {
  return {
      {"location_name", c.station_name, "", "name of the station, as its product gives it"},
      {"sensor_altitude", c.station_altitude, "m",
       "altitude of the station above sea level, as its product gives it; NaN where unknown"},
  };
}

std::vector<ComparisonValue> comparison_attributes(const Comparison& c) {
  std::vector<ComparisonValue> list;
  auto text = [&](const char* name, const std::string& value) { list.push_back({name, value, "", ""}); };
  auto real = [&](const char* name, double value) { list.push_back({name, value, "", ""}); };
  auto count = [&](const char* name, std::size_t value) { real(name, static_cast<double>(value)); };
  std::string names;
  text("Conventions", "HARP-1.0 CF-1.8");
  text("featureType", "timeSeries");
  if (!c.rows.empty()) {
    real("datetime_start", c.rows.front().station_time);
    real("datetime_stop", c.rows.back().station_time);
  }
  for (const std::string& name : c.station_products) names += name + "\n";
  text("station_products", names);
  names.clear();
  for (const std::string& name : c.correlative_files) names += name + "\n";
  text("correlative_files", names);
  text("correlative_description", c.correlative_description);
  real("time_criterion_hours", c.criteria.hours);
  real("distance_criterion_km", c.criteria.km);
  text("pick", c.criteria.pick == Pick::mean ? "mean" : "nearest");
  text("location", location_name(c.criteria.location));
  text("location_rule", location_rule(c.criteria));
  text("filter", c.filter);
  text("dobson_unit", "2.6867e16 molec/cm2, the station's tables' (HARP's is 446.2 umol/m2, 1.4e-4 more)");
  count("pairs", c.rows.size());
  count("records_with_kernel", c.with_kernel);
  count("records_without_kernel", c.without_kernel);
  count("records_without_air_mass", c.without_air_mass);
  count("samples_read", c.samples);
  count("samples_filtered", c.filtered);
  count("samples_without_profile", c.without_profile);
  count("files_outside_period", c.skipped_files);
  count("files_skipped", c.unreadable_files);
  count("samples_outside_period", c.skipped_samples);
  // The station's, for the summary of comparisons of parts of the files merged.
  real("station_latitude", c.station_latitude);
  real("station_longitude", c.station_longitude);
  real("station_records_start", c.station_first);
  real("station_records_stop", c.station_last);
  const Figures f = figures_of(all_rows(c));
  const std::pair<const char*, const Spread*> spreads[] = {{"difference", &f.du},
                                                           {"difference_percent", &f.percent},
                                                           {"unsmoothed_difference", &f.unsmoothed_du},
                                                           {"unsmoothed_difference_percent", &f.unsmoothed_percent}};
  for (const auto& [name, s] : spreads) {
    const std::string n = name;
    real((n + "_mean").c_str(), s->mean);
    real((n + "_sd").c_str(), s->sd);
    real((n + "_median").c_str(), s->median);
    real((n + "_robust_spread").c_str(), s->robust);
  }
  real("hours_apart_mean", f.hours.mean);
  real("distance_km_mean", f.km.mean);
  real("correlation", f.correlation);
  count("pairs_with_apriori_layers", f.filled_pairs);
  text("summary", comparison_summary(c));
  return list;
}

void set_pair_columns(ComparisonRow& row, const Pair& p) {
  // The station's Dobson unit, in which its column was measured and its tables were made.
  row.smoothed_column = p.smoothing.smoothed / tables::molecules_per_du;
  row.unsmoothed_column = p.smoothing.unsmoothed / tables::molecules_per_du;
  set_differences(row);
  row.hours_apart = p.hours_apart;
  row.distance_km = p.distance_km;
  row.correlative_latitude = p.latitude;
  row.correlative_longitude = p.longitude;
}

void set_differences(ComparisonRow& row) {
  row.difference = row.smoothed_column - row.station_column;
  row.difference_percent = 100.0 * row.difference / row.station_column;
  row.unsmoothed_difference = row.unsmoothed_column - row.station_column;
  row.unsmoothed_difference_percent = 100.0 * row.unsmoothed_difference / row.station_column;
}

void order_rows(std::vector<ComparisonRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ComparisonRow& a, const ComparisonRow& b) { return a.station_time < b.station_time; });
  double before = NAN;
  for (ComparisonRow& row : rows) before = row.time = product::coordinate_time(row.station_time, before);
}

std::vector<ComparisonRow> comparison_rows(const StationRecords& station, const std::vector<Pair>& pairs) {
  std::vector<ComparisonRow> rows;
  for (const Pair& p : pairs) {
    const StationRecord& r = station.records[p.record];
    ComparisonRow row;
    row.station_index = r.index;
    row.station_product = r.product;
    row.station_time = r.datetime;
    row.latitude = r.latitude;
    row.longitude = r.longitude;
    row.station_column = r.column;
    set_pair_columns(row, p);
    row.samples = p.samples;
    row.underground_fraction = p.smoothing.underground_fraction;
    row.apriori_layers = p.smoothing.apriori_layers;
    row.bottom_altitude_km = p.smoothing.bottom;
    row.top_altitude_km = p.smoothing.top;
    row.correlative_file = p.file;
    row.correlative_index = p.index;
    row.sums = p.sums;
    if (std::isfinite(r.centre_latitude) && std::isfinite(r.centre_longitude))
      row.centre_distance_km = surface_distance_km(r.latitude, r.longitude, r.centre_latitude, r.centre_longitude);
    row.solar_azimuth = r.solar_azimuth;
    row.layer_picks = p.layer_picks;
    row.used = p.used;
    rows.push_back(row);
  }
  order_rows(rows);
  return rows;
}

std::string comparison_csv(const Comparison& c) {
  // Columns added later come last, so that scripts reading the earlier ones by place still can.
  // Its first bytes are those by which an earlier table is told from any other file.
  std::string text =
      std::string(output::comparison_table_start) +
      "station_time,station_column,smoothed_column,unsmoothed_column,difference,"
      "difference_percent,hours_apart,distance_km,samples,underground_fraction,apriori_layers,top_altitude_km,"
      "correlative_file,correlative_index,bottom_altitude_km,correlative_latitude,correlative_longitude,location,"
      "centre_distance_km,solar_azimuth_angle\n";
  auto quoted = [](const std::string& name) {
    std::string q = "\"";
    for (char ch : name) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return q + "\"";
  };
  for (const ComparisonRow& r : c.rows) {
    text += std::to_string(r.station_index) + "," + quoted(c.station_products[r.station_product]) + "," +
            iso_time(r.station_time) + "," + exact(r.station_column) + "," + exact(r.smoothed_column) + "," +
            exact(r.unsmoothed_column) + "," + exact(r.difference) + "," + exact(r.difference_percent) + "," +
            exact(r.hours_apart) + "," + exact(r.distance_km) + "," + std::to_string(r.samples) + "," +
            exact(r.underground_fraction) + "," + std::to_string(r.apriori_layers) + "," + exact(r.top_altitude_km) +
            "," + quoted(c.correlative_files[r.correlative_file]) + "," + std::to_string(r.correlative_index) + "," +
            exact(r.bottom_altitude_km) + "," + exact(r.correlative_latitude) + "," + exact(r.correlative_longitude) +
            "," + location_name(c.criteria.location) + "," + exact(r.centre_distance_km) + "," +
            exact(r.solar_azimuth) + "\n";
  }
  return text;
}

std::string pairs_csv(const Comparison& c) {
  // Its first bytes are those of a table of o3avk-compare's, as which it is replaced.
  std::string text = std::string(output::comparison_table_start) + "correlative_file,correlative_index\n";
  auto file_name = [](const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    std::string q = "\"";
    for (char ch : name) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return q + "\"";
  };
  for (const ComparisonRow& r : c.rows)
    for (const SampleRef& s : r.used)
      text += std::to_string(r.station_index) + "," + file_name(c.station_products[r.station_product]) + "," +
              file_name(c.correlative_files[s.file]) + "," + std::to_string(s.index) + "\n";
  return text;
}

std::string comparison_summary(const Comparison& c) {
  std::map<std::string, std::vector<const ComparisonRow*>> months;
  for (const ComparisonRow& r : c.rows) months[iso_time(r.station_time).substr(0, 7)].push_back(&r);
  const Figures f = figures_of(all_rows(c));

  std::string text = "station " + c.station_name + " (" + place_text(c) +
                     "): " + plural(c.station_products.size(), "product", "products");
  if (!std::isnan(c.station_first))
    text += ", records " + iso_time(c.station_first).substr(0, 10) + " to " + iso_time(c.station_last).substr(0, 10);
  text += "\n";
  text += std::to_string(c.rows.size()) + " pairs: the station records with a correlative sample, of " +
          std::to_string(c.with_kernel) + " with a kernel (" + std::to_string(c.without_kernel) +
          " without one skipped: polar night)\n";
  const std::size_t read = c.correlative_files.size() - c.skipped_files - c.unreadable_files;
  text += std::to_string(c.samples) + " correlative samples read from " + plural(read, "file", "files") + ", " +
          std::to_string(c.filtered) + " left out by the filter, " + std::to_string(c.without_profile) +
          " without an ozone profile";
  if (c.skipped_files > 0)
    text += "; " + plural(c.skipped_files, "file", "files") + " (" + std::to_string(c.skipped_samples) +
            " samples) outside the station's period not read";
  if (c.unreadable_files > 0)
    text += "; " + plural(c.unreadable_files, "file", "files") +
            " skipped: not readable or not brought to the layers (--keep-going)";
  text += "\n";
  text += "smoothed minus station: " + spread_text(f.du, f.percent) + ", " + f.correlation_text + "\n";
  text += "  " + median_text(f.du, f.percent) + ", robust spread " + fixed(f.du.robust, 2) + " DU (" +
          fixed(f.percent.robust, 2) + " %)\n";
  text += "unsmoothed minus station: " + spread_text(f.unsmoothed_du, f.unsmoothed_percent) + ", " +
          median_text(f.unsmoothed_du, f.unsmoothed_percent) + ": smoothing changes the mean difference by " +
          fixed(f.du.mean - f.unsmoothed_du.mean, 2) + " DU\n";
  text += "apart: " + fixed(f.hours.mean, 2) + " h and " + fixed(f.km.mean, 1) + " km on average; " +
          plural(f.filled_pairs, "pair takes", "pairs take") + " the station's a priori where the correlative has " +
          "no value (" + plural(f.filled_layers, "layer", "layers") + " in all)\n";
  // Where the samples were looked for, and how far the air masses lay from the station.
  std::vector<double> centres;
  for (const ComparisonRow& r : c.rows)
    if (!std::isnan(r.centre_distance_km)) centres.push_back(r.centre_distance_km);
  if (c.criteria.location != Location::station || !centres.empty()) {
    text += "location: " + std::string(location_name(c.criteria.location)) + ", " + location_rule(c.criteria);
    if (!centres.empty())
      text += "; the air mass's centre " + fixed(spread(centres).mean, 1) + " km from the station on average";
    if (c.without_air_mass > 0)
      text += "; " + plural(c.without_air_mass, "record", "records") +
              " without an air mass skipped (the sun too low for its straight rays)";
    text += "\n";
  }
  // Twilight measurements toward the rising and the setting sun look at different air.
  std::vector<const ComparisonRow*> sides[2];
  for (const ComparisonRow& r : c.rows)
    if (!std::isnan(r.solar_azimuth)) sides[r.solar_azimuth < 180.0 ? 0 : 1].push_back(&r);
  if (!sides[0].empty() || !sides[1].empty()) {
    std::string line;
    const char* names[2] = {"the sun in the east (sunrise)", "in the west (sunset)"};
    for (int k = 0; k < 2; ++k) {
      const Figures side = figures_of(sides[k]);
      line += std::string(k == 0 ? "" : "; ") + names[k] + ": " + std::to_string(sides[k].size()) + " pairs" +
              (sides[k].empty() ? std::string() : ", " + spread_text(side.du, side.percent));
    }
    text += line + "\n";
  }
  for (const auto& [month, rows] : months) {
    const Figures m = figures_of(rows);
    text += month + ": " + std::to_string(rows.size()) + " pairs, " + spread_text(m.du, m.percent) + ", " +
            median_text(m.du, m.percent) + "\n";
  }
  return text;
}

std::string comparison_netcdf(const Comparison& c, const std::string& command_line, const std::string& shown) {
  product::MemoryNetcdf nc(shown);
  const int time = nc.dim("time", c.rows.size());
  const int vertical = c.criteria.location == Location::layers ? nc.dim("vertical", layers) : -1;
  const std::vector<const ComparisonVariable*> columns = comparison_variables(c);
  std::vector<int> ids;
  for (const ComparisonVariable* column : columns) {
    const std::vector<int> dims =
        column->layer_value != nullptr ? std::vector<int>{time, vertical} : std::vector<int>{time};
    const int var = nc.var(column->name, column->whole ? NC_INT : NC_DOUBLE, dims, nullptr, column->description);
    nc.text(var, "units", column->units);
    if (*column->standard_name != '\0') nc.text(var, "standard_name", column->standard_name);
    if (*column->calendar != '\0') nc.text(var, "calendar", column->calendar);
    ids.push_back(var);
  }
  // The station's values, text as HARP's netCDF files hold it: characters along a dimension
  // "string_" and their number.
  const std::vector<ComparisonValue> station = comparison_station_variables(c);
  std::vector<int> station_ids;
  for (const ComparisonValue& v : station) {
    int var = 0;
    if (const auto* t = std::get_if<std::string>(&v.value)) {
      const std::size_t length = std::max<std::size_t>(t->size(), 1);
      const int characters = nc.dim(("string_" + std::to_string(length)).c_str(), length);
      var = nc.var(v.name.c_str(), NC_CHAR, {characters}, nullptr, v.description.c_str());
      nc.text(var, "cf_role", "timeseries_id");
      nc.text(var, "_Encoding", "utf-8");  // readers decode the characters as text, not bytes
    } else {
      var = nc.var(v.name.c_str(), NC_DOUBLE, {}, nullptr, v.description.c_str());
      nc.text(var, "units", v.units);
    }
    station_ids.push_back(var);
  }
  for (const ComparisonValue& a : comparison_attributes(c)) {
    if (const auto* t = std::get_if<std::string>(&a.value))
      nc.text(NC_GLOBAL, a.name.c_str(), *t);
    else
      nc.real(NC_GLOBAL, a.name.c_str(), std::get<double>(a.value));
  }
  nc.text(NC_GLOBAL, "history", product::history_entry(command_line));
  nc.end_definitions();
  std::vector<double> values;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    values.clear();
    for (const ComparisonRow& row : c.rows) {
      if (columns[k]->layer_value == nullptr) {
        values.push_back(columns[k]->value(row));
        continue;
      }
      for (const LayerPick& pick : row.layer_picks) values.push_back(columns[k]->layer_value(pick));
    }
    nc.put(ids[k], values.data());
  }
  for (std::size_t k = 0; k < station.size(); ++k) {
    if (const auto* t = std::get_if<std::string>(&station[k].value)) {
      nc.put_text(station_ids[k], t->empty() ? std::string(1, '\0') : *t);
    } else {
      const double v = std::get<double>(station[k].value);
      nc.put(station_ids[k], &v);
    }
  }
  return nc.bytes();
}

}  // namespace o3avk::compare
