#include "product/netcdf_product.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "files/errors.hpp"
#include "product/netcdf_library.hpp"
#include "product/product_fields.hpp"
#include "tables/nodes.hpp"

#if O3AVK_HAVE_NETCDF
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <memory>
#include <stdexcept>
#endif

namespace o3avk::product {

#if O3AVK_HAVE_NETCDF

void NetcdfProduct::check(int status) const {
  if (status != NC_NOERR) throw OutputError(display_name_ + ": cannot be written: " + library_->nc_strerror(status));
}

NetcdfProduct::NetcdfProduct(const output::PendingFile& file, std::string display_name, const input::RunInputs& in,
                             const ProductOrder& order, const Station& station, const std::string& command_line,
                             ProductWriter writer)
    : file_(&file),
      display_name_(std::move(display_name)),
      constants_(in.constants),
      settings_(&in.settings),
      order_(&order),
      writer_(writer),
      n_records_(order.records()) {
  const std::string& name = display_name_;
  // The format counts records in 32 bits.
  if (n_records_ > 0xFFFFFFFFu)
    throw OutputError(name + ": cannot be written: more measurements than the netCDF format's 4294967295 records");
  // The library makes the file in memory; its bytes reach the temporary through the descriptor
  // that created it, so that no name is ever opened twice.
  library_ = &netcdf_library(name);
  const NetcdfLibrary& nc = *library_;
  check(nc.nc_create_mem(name.c_str(), NC_64BIT_OFFSET, 0, &ncid_));
  int old_fill = 0;
  check(nc.nc_set_fill(ncid_, NC_NOFILL, &old_fill));

  // A text's characters, as HARP names the dimension: "string_" and its length, at least 1.
  const RunFacts run{in.settings, in.constants, station};
  const std::string station_name = product_variable(in.constants.unit, ProductValue::station_name).run_text(run);
  const Dimensions dimensions = define_dimensions(std::max<std::size_t>(station_name.size(), 1));
  const std::vector<ProductVariable>& variables = product_variables(in.constants.unit);
  const std::vector<int> ids = define_variables(variables, dimensions);
  put_attributes(in, station, command_line);
  check(nc.nc_enddef(ncid_));
  put_run_values(variables, ids, run, dimensions.name_length);
  if (writer_ == ProductWriter::library) return;
  // The header and the constant variables are complete: the records follow them.
  const std::vector<unsigned char> head = close_in_memory();
  read_layout(head);
  file_->write_at(0, reinterpret_cast<const char*>(head.data()), head.size());
}

NetcdfProduct::Dimensions NetcdfProduct::define_dimensions(std::size_t name_length) const {
  const NetcdfLibrary& nc = *library_;
  Dimensions d;
  d.name_length = name_length;
  // Time is the record dimension: a record of every variable is small, so a list of any length
  // fits the format's limit on a variable's size.
  check(nc.nc_def_dim(ncid_, time_dimension, NC_UNLIMITED, &d.time));
  check(nc.nc_def_dim(ncid_, vertical_dimension, tables::n_layers, &d.vertical));
  check(nc.nc_def_dim(ncid_, bounds_dimension, 2, &d.bounds));
  check(nc.nc_def_dim(ncid_, corners_dimension, n_corners, &d.corners));
  check(nc.nc_def_dim(ncid_, ("string_" + std::to_string(name_length)).c_str(), name_length, &d.characters));
  return d;
}

void NetcdfProduct::put_text(int var, const char* attribute, const std::string& value) const {
  check(library_->nc_put_att_text(ncid_, var, attribute, value.size(), value.c_str()));
}

std::vector<int> NetcdfProduct::define_variables(const std::vector<ProductVariable>& variables,
                                                 const Dimensions& dimensions) {
  const NetcdfLibrary& nc = *library_;
  auto dimension_id = [&](const char* dimension) {
    const std::string d = dimension;
    if (d == time_dimension) return dimensions.time;
    if (d == vertical_dimension) return dimensions.vertical;
    return d == corners_dimension ? dimensions.corners : dimensions.bounds;
  };
  std::vector<int> ids;
  for (const ProductVariable& v : variables) {
    int id = 0;
    std::vector<int> d;
    for (const char* dimension : v.dimensions) d.push_back(dimension_id(dimension));
    if (v.type == ProductType::text) d.push_back(dimensions.characters);
    const nc_type type = v.type == ProductType::whole ? NC_INT : v.type == ProductType::text ? NC_CHAR : NC_DOUBLE;
    check(nc.nc_def_var(ncid_, v.name, type, static_cast<int>(d.size()), d.data(), &id));
    for (const auto& [attribute, value] : v.text_attributes()) put_text(id, attribute, value);
    if (v.nan_fill()) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      check(nc.nc_put_att_double(ncid_, id, "_FillValue", NC_DOUBLE, 1, &nan));
    }
    ids.push_back(id);
    if (v.per_measurement()) records_.push_back({&v, id, 0});
  }
  return ids;
}

void NetcdfProduct::put_attributes(const input::RunInputs& in, const Station& station,
                                   const std::string& command_line) const {
  // The conventions, the time range, where the product came from.
  ProductOrigin origin;
  origin.settings = &in.settings;
  origin.station = &station;
  origin.choices = in.constants.choices;
  origin.first_datetime = in.measurements.first_datetime();
  origin.last_datetime = in.measurements.last_datetime();
  origin.digests = &in.input_digests;
  origin.command_line = command_line;
  for (const ProductAttribute& a : product_attributes(origin)) {
    if (const auto* t = std::get_if<std::string>(&a.value)) {
      put_text(NC_GLOBAL, a.name.c_str(), *t);
    } else {
      const double value = std::get<double>(a.value);
      check(library_->nc_put_att_double(ncid_, NC_GLOBAL, a.name.c_str(), NC_DOUBLE, 1, &value));
    }
  }
}

void NetcdfProduct::put_run_values(const std::vector<ProductVariable>& variables, const std::vector<int>& ids,
                                   const RunFacts& run, std::size_t name_length) const {
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const ProductVariable& v = variables[i];
    if (v.per_measurement()) continue;
    if (v.type == ProductType::text) {
      const std::string value = v.run_text(run);
      std::string padded(name_length, '\0');
      padded.replace(0, value.size(), value);
      check(library_->nc_put_var_text(ncid_, ids[i], padded.data()));
    } else {
      check(library_->nc_put_var_double(ncid_, ids[i], v.run_values(run).data()));
    }
  }
}

NetcdfProduct::~NetcdfProduct() {
  if (ncid_ >= 0) library_->nc_abort(ncid_);
}

std::vector<unsigned char> NetcdfProduct::close_in_memory() {
  NC_memio memory{};
  const int id = ncid_;
  ncid_ = -1;
  const int status = library_->nc_close_memio(id, &memory);
  const std::unique_ptr<void, void (*)(void*)> owned(memory.memory, std::free);
  check(status);
  const auto* bytes = static_cast<const unsigned char*>(memory.memory);
  return std::vector<unsigned char>(bytes, bytes + memory.size);
}

namespace {

// Calls fn(from, count) for each run of consecutive records in `records`.
template <class Fn>
void for_each_run(const std::vector<std::uint32_t>& records, Fn fn) {
  for (std::size_t from = 0; from < records.size();) {
    std::size_t count = 1;
    while (from + count < records.size() && records[from + count] == records[from] + count) ++count;
    fn(from, count);
    from += count;
  }
}

// The classic format's header, as netCDF's description of its file formats lays it out, read as
// far as the variables' places: big-endian 32-bit counts and tags, names padded to 4 bytes,
// 64-bit offsets in the 64-bit-offset variant.
class HeaderReader {
 public:
  HeaderReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t u32() {
    need(4);
    const std::uint32_t v = std::uint32_t{data_[at_]} << 24 | std::uint32_t{data_[at_ + 1]} << 16 |
                            std::uint32_t{data_[at_ + 2]} << 8 | std::uint32_t{data_[at_ + 3]};
    at_ += 4;
    return v;
  }
  std::uint64_t u64() {
    const std::uint64_t high = u32();
    return high << 32 | u32();
  }
  std::string name() {
    const std::uint32_t n = u32();
    need(n);
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    skip_padded(n);
    return s;
  }
  void skip_padded(std::uint64_t n) {
    const std::uint64_t padded = (n + 3) / 4 * 4;
    need(padded);
    at_ += padded;
  }
  void skip_attributes() {
    const std::uint32_t tag = u32();
    const std::uint32_t count = u32();
    if (tag == 0) return;  // absent
    for (std::uint32_t i = 0; i < count; ++i) {
      name();
      const std::uint32_t type = u32();
      const std::uint32_t n = u32();
      static constexpr std::uint64_t sizes[] = {0, 1, 1, 2, 4, 4, 8};
      skip_padded(n * (type < 7 ? sizes[type] : 1));
    }
  }

 private:
  void need(std::uint64_t n) const {
    if (at_ + n > size_) throw std::runtime_error("short header");
  }
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

void NetcdfProduct::read_layout(const std::vector<unsigned char>& header) {
  try {
    HeaderReader h(header.data(), header.size());
    if (h.u32() != 0x43444602) throw std::runtime_error("not the 64-bit-offset format");  // "CDF" 2
    h.u32();                                                                              // numrecs
    std::vector<std::uint32_t> dim_length;
    if (h.u32() != 0) {
      const std::uint32_t n = h.u32();
      for (std::uint32_t i = 0; i < n; ++i) {
        h.name();
        dim_length.push_back(h.u32());
      }
    } else {
      h.u32();
    }
    h.skip_attributes();
    const std::uint32_t var_tag = h.u32();
    const std::uint32_t n_vars = var_tag == 0 ? (h.u32(), 0) : h.u32();
    std::uint64_t first_record = UINT64_MAX;
    std::size_t found = 0;
    for (std::uint32_t i = 0; i < n_vars; ++i) {
      const std::string var = h.name();
      const std::uint32_t n_dims = h.u32();
      bool record = false;
      for (std::uint32_t d = 0; d < n_dims; ++d) {
        const std::uint32_t dim = h.u32();
        if (d == 0 && dim < dim_length.size() && dim_length[dim] == 0) record = true;
      }
      h.skip_attributes();
      h.u32();  // type
      const std::uint32_t vsize = h.u32();
      const std::uint64_t begin = h.u64();
      if (!record) continue;
      first_record = std::min(first_record, begin);
      record_size_ += vsize;
      for (RecordVariable& r : records_)
        if (var == r.variable->name) {
          r.offset = begin;
          ++found;
        }
    }
    records_begin_ = first_record;
    std::uint64_t expected_size = 0;
    for (RecordVariable& r : records_) {
      r.offset -= first_record;
      expected_size += r.variable->values_per_measurement() * (r.variable->type == ProductType::whole ? 4 : 8);
    }
    if (found != records_.size() || record_size_ != expected_size) throw std::runtime_error("unexpected records");
  } catch (const std::runtime_error& e) {
    throw OutputError(display_name_ + ": cannot be written: its header as the netCDF library wrote it: " + e.what());
  }
}

// The records of `values`, as the library would write them: big-endian doubles and 32-bit
// integers, each run of consecutive records in one write.
void NetcdfProduct::write_records(const Values& values) {
  const std::size_t n = values.count;
  std::vector<unsigned char> bytes(n * record_size_);
  for (std::size_t k = 0; k < records_.size(); ++k) {
    const RecordVariable& r = records_[k];
    const std::size_t per = r.variable->values_per_measurement();
    const double* v = values.of[k].data();
    for (std::size_t record = 0; record < n; ++record) {
      unsigned char* out = bytes.data() + record * record_size_ + r.offset;
      for (std::size_t i = 0; i < per; ++i) {
        if (r.variable->type == ProductType::whole) {
          const auto whole = static_cast<std::uint32_t>(static_cast<std::int32_t>(v[record * per + i]));
          const std::uint32_t big = __builtin_bswap32(whole);
          std::memcpy(out + 4 * i, &big, sizeof big);
        } else {
          std::uint64_t bits;
          std::memcpy(&bits, &v[record * per + i], sizeof bits);
          bits = __builtin_bswap64(bits);
          std::memcpy(out + 8 * i, &bits, sizeof bits);
        }
      }
    }
  }
  for_each_run(values.records, [&](std::size_t from, std::size_t count) {
    file_->write_at(records_begin_ + values.records[from] * record_size_,
                    reinterpret_cast<const char*>(bytes.data() + from * record_size_), count * record_size_);
  });
}

template <class ListIndex>
NetcdfProduct::Values NetcdfProduct::values_of(ListIndex list_index, const input::Measurement* measurements,
                                               const evaluate::Record* records, std::size_t count) const {
  std::vector<ProductRow> rows;
  std::vector<std::size_t> held;
  Values values;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t listed = list_index(i);
    const std::uint32_t record = order_->place(listed);
    if (record == ProductOrder::none) continue;
    rows.push_back(product_row(constants_, measurements[i]));
    place_row(rows.back(), listed, *order_, *settings_);
    held.push_back(i);
    values.records.push_back(record);
  }
  values.count = rows.size();
  values.of.resize(records_.size());
  for (std::size_t k = 0; k < records_.size(); ++k) {
    const ProductVariable& v = *records_[k].variable;
    const std::size_t per = v.values_per_measurement();
    std::vector<double>& out = values.of[k];
    out.resize(values.count * per);
    for (std::size_t i = 0; i < values.count; ++i) v.measurement_values(rows[i], records[held[i]], &out[i * per]);
  }
  return values;
}

void NetcdfProduct::write(std::size_t first, const input::Measurement* measurements, const evaluate::Record* records,
                          std::size_t count) {
  put(values_of([first](std::size_t i) { return first + i; }, measurements, records, count));
}

void NetcdfProduct::write_in_order(std::size_t first_record, const std::uint32_t* list_positions,
                                   const input::Measurement* measurements, const evaluate::Record* records,
                                   std::size_t count) {
  const Values values =
      values_of([list_positions](std::size_t i) { return list_positions[i]; }, measurements, records, count);
  if (values.count != count || (count > 0 && values.records[0] != first_record))
    throw OutputError(display_name_ + ": cannot be written: records out of the product's order");
  put(values);
}

void NetcdfProduct::put(const Values& values) {
  if (writer_ == ProductWriter::direct) {
    write_records(values);
    return;
  }
  // Records in any order: the library, writing without fill values, places each where it goes.
  const std::lock_guard lock(mutex_);
  const NetcdfLibrary& nc = *library_;
  for (std::size_t k = 0; k < records_.size(); ++k) {
    const std::size_t per = records_[k].variable->values_per_measurement();
    for_each_run(values.records, [&](std::size_t from, std::size_t count) {
      const std::size_t start[2] = {values.records[from], 0};
      const std::size_t span[2] = {count, per};
      check(nc.nc_put_vara_double(ncid_, records_[k].id, start, span, values.of[k].data() + from * per));
    });
  }
}

void NetcdfProduct::close() {
  if (writer_ == ProductWriter::direct) {
    // The number of records, in the header's second word.
    const auto n = static_cast<std::uint32_t>(n_records_);
    const char numrecs[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                             static_cast<char>(n)};
    file_->write_at(4, numrecs, sizeof numrecs);
    return;
  }
  const std::vector<unsigned char> whole = close_in_memory();
  file_->write_at(0, reinterpret_cast<const char*>(whole.data()), whole.size());
}

#else

NetcdfProduct::NetcdfProduct(const output::PendingFile& file, std::string display_name, const input::RunInputs&,
                             const ProductOrder&, const Station&, const std::string&, ProductWriter writer)
    : file_(&file), display_name_(std::move(display_name)), writer_(writer) {
  throw OutputError(display_name_ + ": cannot be written: this build of o3avk has no netCDF library");
}
NetcdfProduct::~NetcdfProduct() = default;
void NetcdfProduct::write(std::size_t, const input::Measurement*, const evaluate::Record*, std::size_t) {}
void NetcdfProduct::write_in_order(std::size_t, const std::uint32_t*, const input::Measurement*,
                                   const evaluate::Record*, std::size_t) {}
void NetcdfProduct::check(int) const {}
void NetcdfProduct::put(const Values&) {}
void NetcdfProduct::write_records(const Values&) {}
void NetcdfProduct::read_layout(const std::vector<unsigned char>&) {}
std::vector<unsigned char> NetcdfProduct::close_in_memory() { return {}; }
void NetcdfProduct::close() {}

#endif

}  // namespace o3avk::product
