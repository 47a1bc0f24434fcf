#include "compare/comparison_output.hpp"

#include <harp.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "files/errors.hpp"
#include "product/netcdf_library.hpp"
#include "product/product_fields.hpp"

namespace o3avk::compare {

namespace {

// Shortest text that reads back as the same double.
std::string exact(double v) {
  if (std::isnan(v)) return "nan";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// Days since 2000-01-01 as "YYYY-MM-DDThh:mm:ssZ", to the second (proleptic Gregorian).
std::string iso_time(double days) {
  const double seconds = std::round(days * 86400.0);
  const auto since_2000 = static_cast<long long>(seconds);
  long long day = since_2000 / 86400 - (since_2000 % 86400 < 0 ? 1 : 0);
  long long second = since_2000 - day * 86400;
  // From days since 1970-01-01 to a civil date (H. Hinnant's algorithm).
  const long long z = day + 10957 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", y, m, d, second / 3600,
                second / 60 % 60, second % 60);
  return text;
}

struct Spread {
  double mean = NAN, sd = NAN;
};
Spread spread(const std::vector<double>& v) {
  Spread s;
  if (v.empty()) return s;
  double sum = 0.0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  double squares = 0.0;
  for (double x : v) squares += (x - s.mean) * (x - s.mean);
  s.sd = v.size() > 1 ? std::sqrt(squares / static_cast<double>(v.size() - 1)) : 0.0;
  return s;
}

std::string fixed(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

const std::vector<ComparisonVariable>& comparison_variables() {
  static const std::vector<ComparisonVariable> list = {
      {"datetime", "days since 2000-01-01", "time of the station's measurement", false,
       [](const ComparisonRow& r) { return r.station_time; }},
      {"latitude", "degree_north", "station latitude", false, [](const ComparisonRow& r) { return r.latitude; }},
      {"longitude", "degree_east", "station longitude", false, [](const ComparisonRow& r) { return r.longitude; }},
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
      {"hours_apart", "h", "time of the correlative sample minus the station's (their mean for --pick mean)", false,
       [](const ComparisonRow& r) { return r.hours_apart; }},
      {"distance_km", "km", "distance between the station and the correlative sample", false,
       [](const ComparisonRow& r) { return r.distance_km; }},
      {"samples", "", "correlative samples within the criteria", true,
       [](const ComparisonRow& r) { return static_cast<double>(r.samples); }},
      {"underground_fraction", "", "part of the lowest kernel layer below the station's ground", false,
       [](const ComparisonRow& r) { return r.underground_fraction; }},
      {"apriori_layers", "", "kernel layers reaching above the correlative profile's top, filled with the a priori",
       true, [](const ComparisonRow& r) { return static_cast<double>(r.apriori_layers); }},
      {"top_altitude_km", "km", "top of the correlative profile", false,
       [](const ComparisonRow& r) { return r.top_altitude_km; }},
      {"correlative_file", "", "the correlative file, from 0, as the attribute correlative_files lists them", true,
       [](const ComparisonRow& r) { return static_cast<double>(r.correlative_file); }},
      {"correlative_index", "", "position of the sample in its correlative file as delivered, from 0", true,
       [](const ComparisonRow& r) { return static_cast<double>(r.correlative_index); }},
  };
  return list;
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
    double columns[2] = {p.smoothing.smoothed, p.smoothing.unsmoothed};
    if (harp_convert_unit("molec/cm2", "DU", 2, columns) != 0)
      throw IoError("o3avk-compare: HARP cannot convert molec/cm2 to DU: " +
                    std::string(harp_errno_to_string(harp_errno)));
    row.smoothed_column = columns[0];
    row.unsmoothed_column = columns[1];
    row.difference = row.smoothed_column - row.station_column;
    row.difference_percent = 100.0 * row.difference / row.station_column;
    row.hours_apart = p.hours_apart;
    row.distance_km = p.distance_km;
    row.samples = p.samples;
    row.underground_fraction = p.smoothing.underground_fraction;
    row.apriori_layers = p.smoothing.apriori_layers;
    row.top_altitude_km = p.smoothing.top;
    row.correlative_file = p.file;
    row.correlative_index = p.index;
    rows.push_back(row);
  }
  return rows;
}

std::string comparison_csv(const Comparison& c) {
  std::string text =
      "station_index,station_product,station_time,station_column,smoothed_column,unsmoothed_column,difference,"
      "difference_percent,hours_apart,distance_km,samples,underground_fraction,apriori_layers,top_altitude_km,"
      "correlative_file,correlative_index\n";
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
            "," + quoted(c.correlative_files[r.correlative_file]) + "," + std::to_string(r.correlative_index) + "\n";
  }
  return text;
}

std::string comparison_summary(const Comparison& c) {
  std::vector<double> du, percent, station, smoothed;
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> months;
  for (const ComparisonRow& r : c.rows) {
    du.push_back(r.difference);
    percent.push_back(r.difference_percent);
    station.push_back(r.station_column);
    smoothed.push_back(r.smoothed_column);
    auto& month = months[iso_time(r.station_time).substr(0, 7)];
    month.first.push_back(r.difference);
    month.second.push_back(r.difference_percent);
  }
  auto bias = [](const std::vector<double>& d, const std::vector<double>& p) {
    const Spread a = spread(d), b = spread(p);
    return fixed(a.mean, 2) + " +- " + fixed(a.sd, 2) + " DU (" + fixed(b.mean, 2) + " +- " + fixed(b.sd, 2) + " %)";
  };
  const Spread s = spread(station), m = spread(smoothed);
  double covariance = 0.0;
  for (std::size_t i = 0; i < station.size(); ++i) covariance += (station[i] - s.mean) * (smoothed[i] - m.mean);
  const double n = static_cast<double>(station.size());
  // Undefined for one pair, or where either column stays the same: said so, not "nan".
  const std::string correlation = station.size() < 2 ? "correlation undefined (one pair)"
                                  : s.sd == 0.0 || m.sd == 0.0
                                      ? "correlation undefined (a column without spread)"
                                      : "correlation " + fixed(covariance / (n - 1) / (s.sd * m.sd), 4);

  std::string text = std::to_string(c.rows.size()) + " pairs: the station records with a correlative sample, of " +
                     std::to_string(c.with_kernel) + " with a kernel (" + std::to_string(c.without_kernel) +
                     " without one skipped: polar night)\n";
  const std::size_t read = c.correlative_files.size() - c.skipped_files;
  text += std::to_string(c.samples) + " correlative samples read from " + std::to_string(read) +
          (read == 1 ? " file" : " files") + ", " + std::to_string(c.filtered) + " left out by the filter";
  if (c.skipped_files > 0)
    text += "; " + std::to_string(c.skipped_files) + (c.skipped_files == 1 ? " file" : " files") + " (" +
            std::to_string(c.skipped_samples) + " samples) outside the station's period not read";
  text += "\n";
  text += "smoothed minus station: " + bias(du, percent) + ", " + correlation + "\n";
  for (const auto& [month, values] : months)
    text += month + ": " + std::to_string(values.first.size()) + " pairs, " + bias(values.first, values.second) + "\n";
  return text;
}

std::string comparison_netcdf(const Comparison& c, const std::string& command_line, const std::string& shown) {
  product::MemoryNetcdf nc(shown);
  const int time = nc.dim("time", c.rows.size());
  const std::vector<ComparisonVariable>& columns = comparison_variables();
  std::vector<int> ids;
  for (const ComparisonVariable& column : columns) {
    const int var = nc.var(column.name, column.whole ? NC_INT : NC_DOUBLE, {time}, nullptr, column.description);
    nc.text(var, "units", column.units);
    ids.push_back(var);
  }
  auto text = [&](const char* name, const std::string& value) { nc.text(NC_GLOBAL, name, value); };
  text("Conventions", "HARP-1.0");
  double first = INFINITY, last = -INFINITY;
  for (const ComparisonRow& r : c.rows) {
    first = std::min(first, r.station_time);
    last = std::max(last, r.station_time);
  }
  nc.real(NC_GLOBAL, "datetime_start", first);
  nc.real(NC_GLOBAL, "datetime_stop", last);
  text("history", product::history_entry(command_line));
  std::string list;
  for (const std::string& name : c.station_products) list += name + "\n";
  text("station_products", list);
  list.clear();
  for (const std::string& name : c.correlative_files) list += name + "\n";
  text("correlative_files", list);
  nc.end_definitions();
  std::vector<double> values(c.rows.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    for (std::size_t i = 0; i < c.rows.size(); ++i) values[i] = columns[k].value(c.rows[i]);
    nc.put(ids[k], values.data());
  }
  return nc.bytes();
}

}  // namespace o3avk::compare
