/*
 * Reads a finished comparison back from its netCDF product, joins several comparisons of one
 * station into one, and packs a comparison into bytes and back. read_comparison fills the rows
 * from tables that tie a variable's name to a setter, and merge_comparisons takes such results,
 * shifts their file indices into one joined list and settles the station records that more than
 * one part paired. Parts go in the order of their correlative files, since a full tie stays with
 * the earlier part. comparison_bytes and comparison_of mirror each other without field tags, so a
 * change to one needs the same change at the same place in the other. Built without netCDF,
 * read_comparison throws, while merging and packing still work.
 */
#include "compare/comparison_merge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "compare/compare_run.hpp"
#include "compare/wire.hpp"
#include "files/errors.hpp"
#include "tables/nodes.hpp"

#if O3AVK_HAVE_NETCDF
#include <netcdf.h>
#endif

namespace o3avk::compare {

namespace {

// The settings of a row from a product's variable of that name.
struct RowField {
  // The variable's name in the product, also given in the message when it is missing. A name
  // containing "_sum" is read only where the pick is the mean.
  const char* name;
  // Takes a double whatever the member's type, since values are read from netCDF as double, and
  // converts it to the member's own type.
  std::function<void(ComparisonRow&, double)> set;
};

// The table is built at the first call and shared from then on. The setters hold their member
// pointers by value, so they stay valid after the helper lambdas here are gone. A variable listed
// here is required of a part, so one that older products lack belongs with the optional ones in
// read_comparison instead.
const std::vector<RowField>& row_fields() {
  auto count = [](std::size_t ComparisonRow::*member) {
    return [member](ComparisonRow& r, double v) { r.*member = static_cast<std::size_t>(v); };
  };
  auto real = [](double ComparisonRow::*member) { return [member](ComparisonRow& r, double v) { r.*member = v; }; };
  auto sum = [](double MeanSums::*member) { return [member](ComparisonRow& r, double v) { r.sums.*member = v; }; };
  static const std::vector<RowField> fields = {
      {"datetime", real(&ComparisonRow::station_time)},
      {"latitude", real(&ComparisonRow::latitude)},
      {"longitude", real(&ComparisonRow::longitude)},
      {"station_index", count(&ComparisonRow::station_index)},
      {"station_product", count(&ComparisonRow::station_product)},
      {"station_column", real(&ComparisonRow::station_column)},
      {"smoothed_column", real(&ComparisonRow::smoothed_column)},
      {"unsmoothed_column", real(&ComparisonRow::unsmoothed_column)},
      {"hours_apart", real(&ComparisonRow::hours_apart)},
      {"distance_km", real(&ComparisonRow::distance_km)},
      {"correlative_latitude", real(&ComparisonRow::correlative_latitude)},
      {"correlative_longitude", real(&ComparisonRow::correlative_longitude)},
      {"samples", count(&ComparisonRow::samples)},
      {"underground_fraction", real(&ComparisonRow::underground_fraction)},
      {"apriori_layers", [](ComparisonRow& r, double v) { r.apriori_layers = static_cast<int>(v); }},
      {"bottom_altitude_km", real(&ComparisonRow::bottom_altitude_km)},
      {"top_altitude_km", real(&ComparisonRow::top_altitude_km)},
      {"correlative_file", count(&ComparisonRow::correlative_file)},
      {"correlative_index", count(&ComparisonRow::correlative_index)},
      {"smoothed_column_sum", sum(&MeanSums::smoothed)},
      {"unsmoothed_column_sum", sum(&MeanSums::unsmoothed)},
      {"hours_apart_sum", sum(&MeanSums::hours)},
      {"distance_km_sum", sum(&MeanSums::km)},
      {"place_x_sum", sum(&MeanSums::x)},
      {"place_y_sum", sum(&MeanSums::y)},
      {"place_z_sum", sum(&MeanSums::z)},
  };
  return fields;
}

// The settings of a layer's pick from a product's variable of that name (Location::layers): a
// layer without a sample (NaN distance) keeps an infinite one.
struct LayerField {
  // The variable holds a value for each record and layer, which read_comparison reads as one flat
  // array.
  const char* name;
  std::function<void(LayerPick&, double)> set;
};

// Used only where the location rule is layers; a product made by another rule need not have these
// variables.
const std::vector<LayerField>& layer_fields() {
  auto real = [](double LayerPick::*member) { return [member](LayerPick& p, double v) { p.*member = v; }; };
  auto count = [](std::size_t LayerPick::*member) {
    // A missing index, negative or NaN, becomes 0, since neither passes v >= 0 and converting them
    // to an unsigned count would be undefined. The 0 does not mark a sample: whether a layer has
    // one is told by its distance being finite.
    return [member](LayerPick& p, double v) { p.*member = v >= 0 ? static_cast<std::size_t>(v) : 0; };
  };
  // The infinite distance lets merge_comparisons use a plain less-than: 12 km < infinity takes the
  // later part's pick, whereas 12 < NaN is false and would leave the layer empty. The 0 hours make
  // two empty layers tie, so the earlier one stays.
  static const std::vector<LayerField> fields = {
      {"layer_distance_km", [](LayerPick& p, double v) { p.distance_km = std::isnan(v) ? INFINITY : v; }},
      {"layer_hours_apart", [](LayerPick& p, double v) { p.hours_apart = std::isnan(v) ? 0.0 : v; }},
      {"layer_correlative_file", count(&LayerPick::file)},
      {"layer_correlative_index", count(&LayerPick::index)},
      {"layer_correlative_latitude", real(&LayerPick::latitude)},
      {"layer_correlative_longitude", real(&LayerPick::longitude)},
      {"layer_smoothed_column", real(&LayerPick::smoothed)},
      {"layer_unsmoothed_column", real(&LayerPick::unsmoothed)},
      {"layer_apriori", [](LayerPick& p, double v) { p.apriori = v != 0.0; }},
      {"layer_bottom_altitude_km", real(&LayerPick::bottom)},
      {"layer_top_altitude_km", real(&LayerPick::top)},
  };
  return fields;
}

// Splits the text of a list attribute into its entries. The last line counts with or without a
// newline after it, so "a\nb" and "a\nb\n" both give two entries, and an empty text gives none. An
// empty line in between is kept: rows refer to entries by position, and dropping one would shift
// those after it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // The next search starts one past the newline found, and the loop ends with `from` at the start
  // of what follows the last newline.
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  // What is left after the last newline, if anything, is the final entry.
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

#if O3AVK_HAVE_NETCDF

// A comparison's product open for reading; every failure names it and what it lacks.
class ProductReader {
 public:
  // The file is opened by its path, but messages name it as `shown`, which may differ from the
  // path.
  ProductReader(const std::string& path, std::string shown) : shown_(std::move(shown)) {
    if (nc_open(path.c_str(), NC_NOWRITE, &id_) != NC_NOERR) {
      id_ = -1;
      throw IoError(shown_ + ": cannot be read as a netCDF file (a comparison's product of o3avk-compare)");
    }
  }
  // The reader owns the open file, so an IoError thrown halfway through read_comparison still
  // closes it.
  ~ProductReader() {
    if (id_ >= 0) nc_close(id_);
  }
  // A copy would close the same netCDF id a second time, so copying is ruled out.
  ProductReader(const ProductReader&) = delete;
  ProductReader& operator=(const ProductReader&) = delete;

  // Ends the message with `what`, so callers pass a phrase that reads on from "it has no". Being
  // noreturn, it lets a caller go straight on with the value it has just checked.
  [[noreturn]] void lacks(const std::string& what) const {
    throw IoError(shown_ + ": is not a comparison's product of o3avk-compare that --merge takes: it has no " + what);
  }
  // An attribute of that name with another type counts as absent here, which matches what text()
  // accepts.
  bool has_text(const char* name) const {
    std::size_t length = 0;
    nc_type type = NC_NAT;
    return nc_inq_att(id_, NC_GLOBAL, name, &type, &length) == NC_NOERR && type == NC_CHAR;
  }
  // Tells only that the attribute is there and is not characters; that it holds exactly one value
  // is left to real().
  bool has_number(const char* name) const {
    std::size_t length = 0;
    nc_type type = NC_NAT;
    return nc_inq_att(id_, NC_GLOBAL, name, &type, &length) == NC_NOERR && type != NC_CHAR;
  }
  // The length is asked for first because netCDF does not end attribute text with a null. An
  // attribute of length 0 is valid and gives an empty string; only a missing one or one of another
  // type is refused.
  std::string text(const char* name) const {
    std::size_t length = 0;
    nc_type type = NC_NAT;
    if (nc_inq_att(id_, NC_GLOBAL, name, &type, &length) != NC_NOERR || type != NC_CHAR)
      lacks(std::string("attribute ") + name);
    std::string value(length, '\0');
    if (length > 0 && nc_get_att_text(id_, NC_GLOBAL, name, value.data()) != NC_NOERR)
      lacks(std::string("attribute ") + name);
    return value;
  }
  // The length must be 1 before the value is fetched, since netCDF writes as many doubles as the
  // attribute holds and there is room for one. NaN is passed on as a value, so a caller that
  // cannot take it tests for it, as `count` in read_comparison does.
  double real(const char* name) const {
    std::size_t length = 0;
    nc_type type = NC_NAT;
    double value = NAN;
    if (nc_inq_att(id_, NC_GLOBAL, name, &type, &length) != NC_NOERR || type == NC_CHAR || length != 1 ||
        nc_get_att_double(id_, NC_GLOBAL, name, &value) != NC_NOERR)
      lacks(std::string("number ") + name);
    return value;
  }
  // The number of station records in the product is the length of its time dimension; 0 is
  // accepted.
  std::size_t rows() const {
    int dim = 0;
    std::size_t n = 0;
    if (nc_inq_dimid(id_, "time", &dim) != NC_NOERR || nc_inq_dimlen(id_, dim, &n) != NC_NOERR) lacks("dimension time");
    return n;
  }
  bool has(const char* name) const {
    int var = 0;
    return nc_inq_varid(id_, name, &var) == NC_NOERR;
  }
  // Reads a whole variable, converted to double, so n is its full number of elements: 1 for a
  // single value, the records times the layers for a layer variable. With n of 0 only the
  // variable's presence is checked.
  std::vector<double> values(const char* name, std::size_t n) const {
    int var = 0;
    std::vector<double> out(n);
    if (nc_inq_varid(id_, name, &var) != NC_NOERR || (n > 0 && nc_get_var_double(id_, var, out.data()) != NC_NOERR))
      lacks(std::string("variable ") + name);
    return out;
  }
  // Reads a one-dimensional character variable whose length is that of its dimension.
  std::string characters(const char* name) const {
    int var = 0, dims = 0, dim = 0;
    std::size_t length = 0;
    if (nc_inq_varid(id_, name, &var) != NC_NOERR || nc_inq_varndims(id_, var, &dims) != NC_NOERR || dims != 1 ||
        nc_inq_vardimid(id_, var, &dim) != NC_NOERR || nc_inq_dimlen(id_, dim, &length) != NC_NOERR)
      lacks(std::string("variable ") + name);
    std::string value(length, '\0');
    if (length > 0 && nc_get_var_text(id_, var, value.data()) != NC_NOERR) lacks(std::string("variable ") + name);
    // Text shorter than the dimension is padded with nulls, so it is cut at the first one: "abc"
    // in a dimension of 5 gives 3 characters. Left in, the padding would make equal names compare
    // as different.
    value.erase(std::find(value.begin(), value.end(), '\0'), value.end());
    return value;
  }

 private:
  // Negative while no file is open, which the destructor tests before closing.
  int id_ = -1;
  std::string shown_;
};

#endif

// What parts of one comparison share: a part that differs from the first in any is refused.
struct Shared {
  // Names the setting in the refusal, after "its" and before both parts' values.
  const char* what;
  std::function<bool(const Comparison&, const Comparison&)> same;
  // The setting as the message shows it, for the part refused and for the first part alike.
  std::function<std::string(const Comparison&)> shown;
};

// NaN is not equal to itself, so without the second test two parts that both leave a value
// undefined, such as the station's altitude, would be refused as different.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string number(double v) { return files::number_text(v); }

// The checks run in this order and the first difference found is the one reported. Numbers are
// compared exactly, without a tolerance.
const std::vector<Shared>& shared() {
  static const std::vector<Shared> list = {
      {"station",
       [](const Comparison& a, const Comparison& b) {
         // The product list and the record counts are compared as well as the place, because
         // merged rows are matched by station product and record index, and the merged counts are
         // taken from the first part alone.
         return a.station_name == b.station_name && a.station_products == b.station_products &&
                same_number(a.station_altitude, b.station_altitude) &&
                same_number(a.station_latitude, b.station_latitude) &&
                same_number(a.station_longitude, b.station_longitude) &&
                same_number(a.station_first, b.station_first) && same_number(a.station_last, b.station_last) &&
                a.with_kernel == b.with_kernel && a.without_kernel == b.without_kernel &&
                a.without_air_mass == b.without_air_mass;
       },
       [](const Comparison& c) {
         std::string products;
         for (const std::string& p : c.station_products) products += (products.empty() ? "" : ", ") + p;
         return c.station_name + " of " + products + ", " + std::to_string(c.with_kernel) + " records with a kernel";
       }},
      {"time criterion", [](const Comparison& a, const Comparison& b) { return a.criteria.hours == b.criteria.hours; },
       [](const Comparison& c) { return number(c.criteria.hours) + " h"; }},
      {"location rule",
       [](const Comparison& a, const Comparison& b) { return a.criteria.location == b.criteria.location; },
       [](const Comparison& c) { return std::string(location_name(c.criteria.location)); }},
      {"distance criterion",
       [](const Comparison& a, const Comparison& b) { return same_number(a.criteria.km, b.criteria.km); },
       [](const Comparison& c) { return number(c.criteria.km) + " km"; }},
      {"pick", [](const Comparison& a, const Comparison& b) { return a.criteria.pick == b.criteria.pick; },
       [](const Comparison& c) { return std::string(c.criteria.pick == Pick::mean ? "mean" : "nearest"); }},
      {"filter", [](const Comparison& a, const Comparison& b) { return a.filter == b.filter; },
       [](const Comparison& c) { return "'" + c.filter + "'"; }},
  };
  return list;
}

// A warning of a later part joined to the same of earlier parts, as one run joins them.
void join_warning(std::vector<FileWarning>& warnings, const FileWarning& w) {
  // Warnings are the same when their `what` is equal. The held one keeps its `first`, from the
  // earlier part, and only its number of files grows: 2 files and then 3 become one warning for 5.
  for (FileWarning& held : warnings)
    if (held.what == w.what) {
      held.files += w.files;
      return;
    }
  warnings.push_back(w);
}

}  // namespace

// Rebuilds a Comparison from its product. The criteria come first, because the pick and the
// location rule decide which variables must be there. The file lists come before the rows, whose
// indices are checked against them at the end. Warnings are not read, so they stay empty. What is
// missing or out of range ends in an IoError that names the file as `shown`.
Comparison read_comparison(const std::string& path, const std::string& shown) {
#if O3AVK_HAVE_NETCDF
  const ProductReader in(path, shown);
  Comparison c;
  const std::string pick = in.text("pick");
  // An unknown pick is refused here, since the line after would otherwise take any other word for
  // nearest.
  if (pick != "nearest" && pick != "mean") in.lacks("pick of nearest or mean (found '" + pick + "')");
  c.criteria.pick = pick == "mean" ? Pick::mean : Pick::nearest;
  c.criteria.hours = in.real("time_criterion_hours");
  c.criteria.km = in.real("distance_criterion_km");
  // Parts made before the location rule were made at the station.
  if (in.has_text("location")) {
    const std::string location = in.text("location");
    const std::optional<Location> named = location_named(location);
    // A location given but not known is an error; only a missing one falls back to the default.
    if (!named) in.lacks("location of station, airmass, footprint or layers (found '" + location + "')");
    c.criteria.location = *named;
  }
  c.filter = in.text("filter");
  // Rows refer to both lists by position, so the order of the lines is kept as read.
  c.station_products = lines_of(in.text("station_products"));
  c.correlative_files = lines_of(in.text("correlative_files"));
  c.correlative_description = in.text("correlative_description");
  c.station_name = in.characters("location_name");
  c.station_altitude = in.values("sensor_altitude", 1)[0];
  c.station_latitude = in.real("station_latitude");
  c.station_longitude = in.real("station_longitude");
  c.station_first = in.real("station_records_start");
  c.station_last = in.real("station_records_stop");
  // Reads a count that is stored as a number: 3 passes, while -1 and 2.5 are refused. The test is
  // written as !(v >= 0) so that NaN, for which every comparison is false, is refused too.
  auto count = [&](const char* name) {
    const double v = in.real(name);
    if (!(v >= 0) || v != std::floor(v)) in.lacks(std::string("count ") + name);
    return static_cast<std::size_t>(v);
  };
  c.with_kernel = count("records_with_kernel");
  c.without_kernel = count("records_without_kernel");
  // Optional: without the attribute the field keeps its initial value and the part is still
  // accepted.
  if (in.has_number("records_without_air_mass")) c.without_air_mass = count("records_without_air_mass");
  c.samples = count("samples_read");
  c.filtered = count("samples_filtered");
  c.without_profile = count("samples_without_profile");
  c.skipped_files = count("files_outside_period");
  c.unreadable_files = count("files_skipped");
  c.skipped_samples = count("samples_outside_period");
  const std::size_t n = in.rows();
  // The rows are made first and then filled one variable at a time, so each pass of the loop below
  // sets one member in all of them.
  c.rows.resize(n);
  for (const RowField& field : row_fields()) {
    // The sums are needed only to merge means, so hours_apart_sum is skipped for a nearest pick
    // while hours_apart is still required.
    const bool of_mean = std::string_view(field.name).find("_sum") != std::string_view::npos;
    if (of_mean && c.criteria.pick != Pick::mean) continue;
    const std::vector<double> values = in.values(field.name, n);
    for (std::size_t i = 0; i < n; ++i) field.set(c.rows[i], values[i]);
  }
  // The air mass's centre and the sun, where the part gives them.
  for (const auto& [name, member] : {std::pair{"centre_distance_km", &ComparisonRow::centre_distance_km},
                                     std::pair{"solar_azimuth_angle", &ComparisonRow::solar_azimuth}}) {
    // Unlike the variables of row_fields, a missing one is no failure: the member keeps its
    // initial value.
    if (!in.has(name)) continue;
    const std::vector<double> values = in.values(name, n);
    for (std::size_t i = 0; i < n; ++i) c.rows[i].*member = values[i];
  }
  if (c.criteria.location == Location::layers) {
    // The picks are given their full number of layers before the setters write to them by index.
    for (ComparisonRow& row : c.rows) row.layer_picks.resize(layers);
    for (const LayerField& field : layer_fields()) {
      // Laid out record by record with the layer running fastest: with L layers, layer 2 of record
      // 3 is at 3 * L + 2.
      const std::vector<double> values = in.values(field.name, n * layers);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < layers; ++j) field.set(c.rows[i].layer_picks[j], values[i * layers + j]);
    }
  }
  for (ComparisonRow& row : c.rows) {
    // Rejects indices past the ends of the lists: with two correlative files only 0 and 1 pass.
    // merge_comparisons adds an offset to these indices, after which a wrong one could point at
    // another part's file unnoticed.
    if (row.station_product >= c.station_products.size() || row.correlative_file >= c.correlative_files.size())
      in.lacks("row whose station_product and correlative_file are among its station_products and correlative_files");
    // Only a layer with a finite distance has a sample, so the file index of an empty layer is not
    // checked.
    for (const LayerPick& p : row.layer_picks)
      if (std::isfinite(p.distance_km) && p.file >= c.correlative_files.size())
        in.lacks("layer whose layer_correlative_file is among its correlative_files");
    // The differences are not among the variables read, so they are set here, once the row's
    // columns are in place.
    set_differences(row);
  }
  order_rows(c.rows);
  return c;
#else
  (void)path;
  throw IoError(shown + ": --merge needs the netCDF library, which this build of o3avk-compare was made without");
#endif
}

// Needs at least one part, and `shown` with a name for each part at the same position. Each part
// is checked in full against the first before its rows are taken. A record that only one part
// paired keeps its row with the file indices shifted; one that several paired is settled by the
// location rule and the pick.
Comparison merge_comparisons(const std::vector<Comparison>& parts, const std::vector<std::string>& shown) {
  const Comparison& first = parts.front();
  Comparison merged;
  merged.station_name = first.station_name;
  merged.station_latitude = first.station_latitude;
  merged.station_longitude = first.station_longitude;
  merged.station_altitude = first.station_altitude;
  merged.station_first = first.station_first;
  merged.station_last = first.station_last;
  merged.station_products = first.station_products;
  merged.criteria = first.criteria;
  merged.filter = first.filter;
  // Taken from the first part and not added up, since `shared` makes sure they are equal: two
  // parts with 50 records with a kernel each give 50, not 100.
  merged.with_kernel = first.with_kernel;
  merged.without_kernel = first.without_kernel;
  merged.without_air_mass = first.without_air_mass;
  const bool mean = first.criteria.pick == Pick::mean;
  std::map<std::pair<std::size_t, std::size_t>, ComparisonRow> by_record;  // by product, then record
  std::map<std::string, std::size_t> part_of;                              // the part each file is in
  bool one_description = true;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const Comparison& part = parts[k];
    for (const Shared& s : shared())
      if (!s.same(part, first))
        throw IoError(shown[k] + ": its " + s.what + " (" + s.shown(part) + ") is not that of " + shown[0] + " (" +
                      s.shown(first) + "): parts of one comparison share the station, the criteria and the filter");
    // Taken before this part's files are appended. If the earlier parts hold 3 files, this part's
    // file 1 becomes file 4 of the merged list.
    const std::size_t offset = merged.correlative_files.size();
    for (const std::string& file : part.correlative_files) {
      // emplace leaves an existing entry as it is, so at->second is still the part that brought
      // the file first. A file held twice would have its samples counted twice, in the totals and
      // in a mean, so it is refused, also when both are in the same part.
      const auto [at, fresh] = part_of.emplace(file, k);
      if (!fresh)
        throw IoError(shown[k] + ": holds the correlative file " + file + ", which " + shown[at->second] +
                      " holds too: each file belongs to one part");
      merged.correlative_files.push_back(file);
    }
    one_description = one_description && part.correlative_description == first.correlative_description;
    // These totals can be added because no file belongs to two parts.
    merged.samples += part.samples;
    merged.filtered += part.filtered;
    merged.without_profile += part.without_profile;
    merged.skipped_files += part.skipped_files;
    merged.skipped_samples += part.skipped_samples;
    merged.unreadable_files += part.unreadable_files;
    for (const FileWarning& w : part.warnings) join_warning(merged.warnings, w);
    // A copy, since the indices are shifted and the parts are const.
    for (ComparisonRow row : part.rows) {
      row.correlative_file += offset;
      for (LayerPick& p : row.layer_picks) p.file += offset;
      // The first part that paired a record supplies its row whole. Later rows of the same record
      // go on to the rules below, which change the held row in place.
      const auto [at, fresh] = by_record.emplace(std::make_pair(row.station_product, row.station_index), row);
      if (fresh) continue;
      ComparisonRow& held = at->second;
      // Added up before `held` may be overwritten: in the nearest case the winning row brings only
      // its own part's number, and the total is put back afterwards.
      const std::size_t samples = held.samples + row.samples;
      if (first.criteria.location == Location::layers) {
        // Layer by layer, as the collocation meets the later part's samples after the earlier's.
        Pair pair;
        pair.layer_picks = held.layer_picks;
        for (std::size_t j = 0; j < pair.layer_picks.size() && j < row.layer_picks.size(); ++j) {
          LayerPick& kept = pair.layer_picks[j];
          const LayerPick& later = row.layer_picks[j];
          // The nearer sample wins, and at equal distance the one closer in time on either side.
          // With 10 km and 2 h kept, a later 10 km and -1 h replaces it, while 10 km and -2 h does
          // not, so a full tie stays with the earlier part. A kept layer without a sample has an
          // infinite distance and gives way to any finite one.
          if (later.distance_km < kept.distance_km ||
              (later.distance_km == kept.distance_km && std::fabs(later.hours_apart) < std::fabs(kept.hours_apart)))
            kept = later;
        }
        // Must come before the lines below: the pair's file, index and smoothing are read there,
        // and nothing in this branch sets them otherwise.
        settle_layers(pair);
        set_pair_columns(held, pair);
        held.samples = samples;
        held.layer_picks = pair.layer_picks;
        held.apriori_layers = pair.smoothing.apriori_layers;
        held.bottom_altitude_km = pair.smoothing.bottom;
        held.top_altitude_km = pair.smoothing.top;
        held.correlative_file = pair.file;
        held.correlative_index = pair.index;
        continue;
      }
      // For a single nearest sample no recalculation is needed: one of the two rows is kept whole,
      // and only its number of samples changes.
      if (!mean) {
        // As the collocation meets the later part's samples after the earlier's.
        if (row.distance_km < held.distance_km ||
            (row.distance_km == held.distance_km && std::fabs(row.hours_apart) < std::fabs(held.hours_apart)))
          held = row;
        held.samples = samples;
        continue;
      }
      // The means are taken again from the joined sums and the joined number of samples, because
      // averaging two means would weight the parts alike. One sample of 300 and three of 320 give
      // 1260 / 4 = 315, not 310.
      Pair pair;
      pair.samples = samples;
      pair.sums = {held.sums.smoothed + row.sums.smoothed,
                   held.sums.unsmoothed + row.sums.unsmoothed,
                   held.sums.hours + row.sums.hours,
                   held.sums.km + row.sums.km,
                   held.sums.x + row.sums.x,
                   held.sums.y + row.sums.y,
                   held.sums.z + row.sums.z};
      take_means(pair);
      set_pair_columns(held, pair);
      held.samples = samples;
      // The joined sums are kept in the row so that a third part can be added to them in the same
      // way.
      held.sums = pair.sums;
      // The number of layers and the altitudes cannot be averaged from the parts, so the narrowest
      // cover is kept: bottoms of 1.2 and 2.0 km give 2.0, tops of 30 and 28 km give 28.
      held.apriori_layers = std::max(held.apriori_layers, row.apriori_layers);
      held.bottom_altitude_km = std::max(held.bottom_altitude_km, row.bottom_altitude_km);
      held.top_altitude_km = std::min(held.top_altitude_km, row.top_altitude_km);
    }
  }
  // What one run over the parts' files given one by one would call them, where the parts do not
  // all say the same.
  merged.correlative_description = first.correlative_description;
  // A description that the parts agree on is kept, even where it is not made from file names.
  // Otherwise one is made from the merged list of files.
  if (!one_description) {
    std::vector<std::string> names;
    for (const std::string& file : merged.correlative_files) names.push_back(file);
    merged.correlative_description = describe_correlatives(names);
  }
  // The map gives the rows by product and record; order_rows then puts them in the order that
  // read_comparison's rows have as well.
  for (auto& [record, row] : by_record) merged.rows.push_back(row);
  order_rows(merged.rows);
  return merged;
}

// Writes the fields one after another with no names between them; a list is preceded by its
// length. Integers are put in fixed widths, so the layout does not hang on the size of std::size_t
// or int.
std::string comparison_bytes(const Comparison& c) {
  WireWriter w;
  auto texts = [&](const std::vector<std::string>& list) {
    w.put(static_cast<std::uint64_t>(list.size()));
    for (const std::string& t : list) w.put(t);
  };
  w.put(c.station_name);
  for (double v : {c.station_latitude, c.station_longitude, c.station_altitude, c.station_first, c.station_last,
                   c.criteria.hours, c.criteria.km})
    w.put(v);
  w.put(static_cast<std::uint8_t>(c.criteria.pick == Pick::mean));
  w.put(static_cast<std::uint8_t>(c.criteria.location));
  texts(c.station_products);
  texts(c.correlative_files);
  w.put(c.correlative_description);
  w.put(c.filter);
  // The order is that of the list in comparison_of, with without_kernel before with_kernel. All
  // are of one width, so two swapped on one side would be read without an error.
  for (std::size_t v : {c.without_kernel, c.with_kernel, c.without_air_mass, c.samples, c.filtered, c.without_profile,
                        c.skipped_files, c.skipped_samples, c.unreadable_files})
    w.put(static_cast<std::uint64_t>(v));
  w.put(static_cast<std::uint64_t>(c.warnings.size()));
  for (const FileWarning& fw : c.warnings) {
    w.put(fw.what);
    w.put(fw.first);
    w.put(static_cast<std::uint64_t>(fw.files));
  }
  w.put(static_cast<std::uint64_t>(c.rows.size()));
  // The differences and the time are written as they stand, so the reader does not calculate them
  // again, unlike read_comparison.
  for (const ComparisonRow& r : c.rows) {
    for (std::size_t v : {r.station_index, r.station_product, r.samples, r.correlative_file, r.correlative_index})
      w.put(static_cast<std::uint64_t>(v));
    w.put(static_cast<std::int32_t>(r.apriori_layers));
    for (double v : {r.station_time,
                     r.time,
                     r.latitude,
                     r.longitude,
                     r.station_column,
                     r.smoothed_column,
                     r.unsmoothed_column,
                     r.difference,
                     r.difference_percent,
                     r.unsmoothed_difference,
                     r.unsmoothed_difference_percent,
                     r.hours_apart,
                     r.distance_km,
                     r.correlative_latitude,
                     r.correlative_longitude,
                     r.underground_fraction,
                     r.bottom_altitude_km,
                     r.top_altitude_km,
                     r.sums.smoothed,
                     r.sums.unsmoothed,
                     r.sums.hours,
                     r.sums.km,
                     r.sums.x,
                     r.sums.y,
                     r.sums.z,
                     r.centre_distance_km,
                     r.solar_azimuth})
      w.put(v);
    // Written for every row, as 0 where it has no layer picks, so that the reader knows where the
    // next row starts.
    w.put(static_cast<std::uint64_t>(r.layer_picks.size()));
    for (const LayerPick& p : r.layer_picks) {
      for (std::size_t v : {p.file, p.index}) w.put(static_cast<std::uint64_t>(v));
      w.put(static_cast<std::uint8_t>(p.apriori));
      for (double v :
           {p.distance_km, p.hours_apart, p.latitude, p.longitude, p.smoothed, p.unsmoothed, p.bottom, p.top})
        w.put(v);
    }
  }
  return std::move(w.bytes());
}

// Reads back what comparison_bytes wrote, in the same order. A location out of range or bytes left
// at the end give a std::runtime_error, not the IoError used for products.
Comparison comparison_of(std::string_view bytes) {
  WireReader r(bytes);
  Comparison c;
  // Sizes the list from the length that precedes it, then fills the entries in place.
  auto texts = [&](std::vector<std::string>& list) {
    list.resize(r.count(1));
    for (std::string& t : list) t = r.text();
  };
  c.station_name = r.text();
  for (double* v : {&c.station_latitude, &c.station_longitude, &c.station_altitude, &c.station_first, &c.station_last,
                    &c.criteria.hours, &c.criteria.km})
    *v = r.get<double>();
  c.criteria.pick = r.get<std::uint8_t>() != 0 ? Pick::mean : Pick::nearest;
  const auto location = r.get<std::uint8_t>();
  // Tested before the cast so that no value outside the enumeration gets into the criteria. The
  // bound takes layers as the last location, so one added after it needs the bound moved.
  if (location > static_cast<std::uint8_t>(Location::layers)) throw std::runtime_error("no such location");
  c.criteria.location = static_cast<Location>(location);
  texts(c.station_products);
  texts(c.correlative_files);
  c.correlative_description = r.text();
  c.filter = r.text();
  for (std::size_t* v : {&c.without_kernel, &c.with_kernel, &c.without_air_mass, &c.samples, &c.filtered,
                         &c.without_profile, &c.skipped_files, &c.skipped_samples, &c.unreadable_files})
    *v = static_cast<std::size_t>(r.get<std::uint64_t>());
  c.warnings.resize(r.count(1));
  for (FileWarning& fw : c.warnings) {
    fw.what = r.text();
    fw.first = r.text();
    fw.files = static_cast<std::size_t>(r.get<std::uint64_t>());
  }
  c.rows.resize(r.count(1));
  for (ComparisonRow& row : c.rows) {
    // Pointers to the members let one loop read the run of equal-width values; their order has to
    // be that of the values in comparison_bytes.
    for (std::size_t* v :
         {&row.station_index, &row.station_product, &row.samples, &row.correlative_file, &row.correlative_index})
      *v = static_cast<std::size_t>(r.get<std::uint64_t>());
    row.apriori_layers = r.get<std::int32_t>();
    // The same 27 doubles in the same order as in comparison_bytes. A member added to
    // ComparisonRow is lost on the way unless it is added to both lists.
    for (double* v : {&row.station_time,
                      &row.time,
                      &row.latitude,
                      &row.longitude,
                      &row.station_column,
                      &row.smoothed_column,
                      &row.unsmoothed_column,
                      &row.difference,
                      &row.difference_percent,
                      &row.unsmoothed_difference,
                      &row.unsmoothed_difference_percent,
                      &row.hours_apart,
                      &row.distance_km,
                      &row.correlative_latitude,
                      &row.correlative_longitude,
                      &row.underground_fraction,
                      &row.bottom_altitude_km,
                      &row.top_altitude_km,
                      &row.sums.smoothed,
                      &row.sums.unsmoothed,
                      &row.sums.hours,
                      &row.sums.km,
                      &row.sums.x,
                      &row.sums.y,
                      &row.sums.z,
                      &row.centre_distance_km,
                      &row.solar_azimuth})
      *v = r.get<double>();
    row.layer_picks.resize(r.count(1));
    for (LayerPick& p : row.layer_picks) {
      for (std::size_t* v : {&p.file, &p.index}) *v = static_cast<std::size_t>(r.get<std::uint64_t>());
      p.apriori = r.get<std::uint8_t>() != 0;
      for (double* v :
           {&p.distance_km, &p.hours_apart, &p.latitude, &p.longitude, &p.smoothed, &p.unsmoothed, &p.bottom, &p.top})
        *v = r.get<double>();
    }
  }
  // Bytes beyond the last row mean that the writer and this reader do not agree on the layout, in
  // which case the fields already read cannot be relied on either.
  if (!r.done()) throw std::runtime_error("bytes left over");
  return c;
}

}  // namespace o3avk::compare
