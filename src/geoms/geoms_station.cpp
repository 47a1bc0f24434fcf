#include "geoms/geoms_station.hpp"

#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "files/errors.hpp"
#include "files/text_file.hpp"
#include "product/classic_size.hpp"

namespace o3avk::geoms {

namespace {

// A product open for reading, closed with the object.
class Product {
 public:
  Product(const std::string& path, std::string shown) : shown_(std::move(shown)) {
    struct stat file {};
    ::close(files::open_input_file(path, shown_, file));  // one that is not there, or a folder
    product::require_whole(path, shown_);                 // the library would read what is missing as zeros
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id_);
    if (status != NC_NOERR) {
      id_ = -1;
      throw IoError(shown_ + ": cannot be read as a netCDF file: " + nc_strerror(status));
    }
    size_t n = 0;
    int time = -1;
    if (nc_inq_dimid(id_, "time", &time) == NC_NOERR) nc_inq_dimlen(id_, time, &n);
    time_ = time;
    records_ = n;
  }
  ~Product() {
    if (id_ >= 0) nc_close(id_);
  }
  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;

  std::size_t records() const { return records_; }
  bool has(const char* name) const {
    int var = 0;
    return nc_inq_varid(id_, name, &var) == NC_NOERR;
  }

  [[noreturn]] void foreign(const std::string& what) const {
    throw IoError(shown_ + ": is not a station product of o3avk: " + what);
  }

  // The values of `name`, whose dimensions after an optional first one along time hold `inner`
  // values (the layers, two edges of each), in `unit` where one is given: per_record tells
  // whether it is along time (a merged product holds every variable so).
  struct Values {
    std::vector<double> data;
    bool per_record = false;
  };
  Values read(const char* name, std::size_t inner, const char* unit, bool along_time_only = false) const {
    int var = 0, rank = 0, dims[NC_MAX_VAR_DIMS] = {};
    if (nc_inq_varid(id_, name, &var) != NC_NOERR) foreign(std::string("it has no ") + name);
    nc_type type = 0;
    nc_inq_var(id_, var, nullptr, &type, &rank, dims, nullptr);
    if (type == NC_CHAR || type == NC_STRING) foreign(std::string("its ") + name + " is text, not numbers");
    std::size_t count = 1;
    for (int d = 0; d < rank; ++d) {
      std::size_t length = 0;
      nc_inq_dimlen(id_, dims[d], &length);
      count *= length;
    }
    Values v;
    v.per_record = rank > 0 && dims[0] == time_;
    const std::size_t expected = v.per_record ? records_ * inner : inner;
    if (count != expected || (along_time_only && !v.per_record))
      foreign(std::string("its ") + name + " holds " + std::to_string(count) + " values, where " +
              (along_time_only || v.per_record
                   ? std::to_string(inner) + " for each of the " + std::to_string(records_) + " records"
                   : std::to_string(inner)) +
              " are due");
    if (unit != nullptr) {
      std::size_t length = 0;
      std::string found;
      if (nc_inq_attlen(id_, var, "units", &length) == NC_NOERR) {
        found.resize(length);
        nc_get_att_text(id_, var, "units", found.data());
        while (!found.empty() && found.back() == '\0') found.pop_back();
      }
      if (found != unit)
        foreign(std::string("its ") + name + " is in '" + files::shown_token(found) + "', where o3avk writes it in '" +
                unit + "'");
    }
    v.data.resize(count);
    if (count > 0) {
      const int status = nc_get_var_double(id_, var, v.data.data());
      if (status != NC_NOERR) throw IoError(shown_ + ": its " + name + " cannot be read: " + nc_strerror(status));
    }
    return v;
  }

 private:
  std::string shown_;
  int id_ = -1;
  int time_ = -1;
  std::size_t records_ = 0;
};

// The value of record `i` (or the one value) of a variable per record or of the run.
double at(const Product::Values& v, std::size_t i, std::size_t inner = 1, std::size_t k = 0) {
  return v.per_record ? v.data[i * inner + k] : v.data[k];
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string place(double latitude, double longitude) {
  return files::number_text(latitude) + " N, " + files::number_text(longitude) + " E";
}

}  // namespace

StationProducts read_station_products(const std::vector<std::string>& paths, const std::vector<std::string>& shown) {
  // The netCDF library keeps its state for the whole process: one reader at a time (the Python
  // module's threads, with the GIL released).
  static std::mutex library_in_use;
  const std::lock_guard one_at_a_time(library_in_use);
  StationProducts out;
  bool known = false;  // the station's place, from the first record of any product
  for (std::size_t p = 0; p < paths.size(); ++p) {
    const Product product(paths[p], shown[p]);
    for (const char* name : {"O3_column_number_density_avk", "O3_number_density_apriori"})
      if (!product.has(name)) product.foreign(std::string("it has no ") + name);
    const std::size_t n = product.records();
    const auto datetime = product.read("datetime", 1, "days since 2000-01-01", true);
    const auto list_index = product.read("list_index", 1, nullptr, true);
    const auto column = product.read("O3_column_number_density", 1, "DU", true);
    const auto avk = product.read("O3_column_number_density_avk", layers, nullptr, true);
    const auto apriori = product.read("O3_number_density_apriori", layers, "molec/cm3", true);
    const auto zenith = product.read("solar_zenith_angle", 1, "degree", true);
    const auto latitude = product.read("latitude", 1, "degree_north");
    const auto longitude = product.read("longitude", 1, "degree_east");
    const auto density = product.read("number_density", layers, "molec/cm3");
    const auto bounds = product.read("altitude_bounds", 2 * layers, "km");
    std::optional<Product::Values> altitude;
    if (product.has("sensor_altitude")) altitude = product.read("sensor_altitude", 1, "m");
    out.products.push_back(shown[p]);
    out.list_indices.emplace_back();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < layers; ++k)
        if (at(bounds, i, 2 * layers, 2 * k) != tables::z_level[k] ||
            at(bounds, i, 2 * layers, 2 * k + 1) != tables::z_level[k + 1])
          product.foreign("its layers are not the tool's 60 of 1 km from the ground up (altitude_bounds)");
      const double lat = at(latitude, i), lon = at(longitude, i);
      const double alt = altitude ? at(*altitude, i) : NAN;
      Layers air{};
      for (std::size_t k = 0; k < layers; ++k) air[k] = at(density, i, layers, k);
      if (!known) {
        known = true;
        out.latitude = lat;
        out.longitude = lon;
        out.altitude = alt;
        out.air_density = air;
      } else if (!same(lat, out.latitude) || !same(lon, out.longitude) || !same(alt, out.altitude)) {
        throw IoError(shown[p] + ": is a product of another station (" + place(lat, lon) + ", " +
                      files::number_text(alt) + " m), where " + out.products.front() + " is at " +
                      place(out.latitude, out.longitude) + ", " + files::number_text(out.altitude) +
                      " m: a GEOMS file holds one station");
      } else if (air != out.air_density) {
        product.foreign("its air number_density is not the one of " + out.products.front());
      }
      out.list_indices.back().push_back(static_cast<long long>(list_index.data[i]));
      StationRecord r;
      r.datetime = datetime.data[i];
      r.list_index = static_cast<long long>(list_index.data[i]);
      r.product = p;
      r.column = column.data[i];
      r.solar_zenith = zenith.data[i];
      bool kernel = std::isfinite(r.datetime);
      for (std::size_t k = 0; k < layers; ++k) {
        r.avk[k] = avk.data[i * layers + k];
        r.apriori[k] = apriori.data[i * layers + k];
        kernel = kernel && std::isfinite(r.avk[k]) && std::isfinite(r.apriori[k]);
      }
      if (!kernel) {
        ++out.without_kernel;
        continue;
      }
      out.records.push_back(r);
    }
  }
  std::stable_sort(out.records.begin(), out.records.end(),
                   [](const StationRecord& a, const StationRecord& b) { return a.datetime < b.datetime; });
  return out;
}

}  // namespace o3avk::geoms
