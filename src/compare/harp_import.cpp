#include "compare/harp_import.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/classic_copy.hpp"
#include "files/errors.hpp"
#include "product/classic_size.hpp"

namespace o3avk::compare {

namespace {

std::string grid_flattening(long latitudes, long longitudes) {
  return std::string(latitudes > 0 ? "flatten(latitude);" : "") + (longitudes > 0 ? "flatten(longitude);" : "");
}

void start_harp() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The formats HARP ingests through CODA (GEOMS files, satellite products) need CODA's
    // definitions, which HARP's tools find beside themselves and a program on its library only
    // by CODA_DEFINITION: they are looked for where the tools find them (CODA_DEFINITION, where
    // set, still decides).
    harp_set_coda_definition_path_conditional("harpconvert", nullptr, "../share/coda/definitions");
    if (harp_init() != 0) throw IoError("o3avk-compare: HARP's library cannot start: " + harp_message());
  });
}

}  // namespace

HarpMetadata harp_metadata(const std::string& path, const std::string& shown) {
  // A file cut short would tell the time range of zeros HARP reads past its end, if any.
  product::require_whole(path, shown.empty() ? files::shown_token(path) : shown);
  start_harp();
  HarpMetadata out;
  harp_product_metadata* metadata = nullptr;
  if (harp_import_product_metadata(path.c_str(), nullptr, &metadata) != 0 || metadata == nullptr) {
    // HARP tells nothing of an HDF5 file without importing it. One it imports itself (its own
    // HDF5 layout, a product an ingestion knows) stays untold, as before; a netCDF-4 file it
    // refuses is told of by its netCDF-3 copy, as HarpProduct reads it.
    if (!is_hdf5(path)) return out;
    harp_product* probe = nullptr;
    if (harp_import(path.c_str(), "keep(datetime)", nullptr, &probe) == 0) {
      harp_product_delete(probe);
      return out;
    }
    if (harp_errno != HARP_ERROR_UNSUPPORTED_PRODUCT) return out;
    try {
      const ClassicCopy copy(path, path);
      metadata = nullptr;
      if (harp_import_product_metadata(copy.path().c_str(), nullptr, &metadata) != 0 || metadata == nullptr) return out;
    } catch (const IoError&) {
      return out;  // the import says why, naming the file as shown
    }
  }
  out.known = true;
  out.start = metadata->datetime_start;
  out.stop = metadata->datetime_stop;
  out.samples = metadata->dimension[harp_dimension_time];
  out.flattening =
      grid_flattening(metadata->dimension[harp_dimension_latitude], metadata->dimension[harp_dimension_longitude]);
  harp_product_metadata_delete(metadata);
  return out;
}

std::string harp_message() { return harp_errno_to_string(harp_errno); }

HarpProduct::HarpProduct(const std::string& path, const std::string& operations, std::string shown)
    : shown_(std::move(shown)) {
  product::require_whole(path, shown_);  // HARP would import what is missing as zeros
  start_harp();
  const char* ops = operations.empty() ? nullptr : operations.c_str();
  if (harp_import(path.c_str(), ops, nullptr, &product_) == 0) return;
  product_ = nullptr;
  // An HDF5 file HARP takes for neither its own layout nor a product it ingests: a netCDF-4 file
  // in HARP's conventions, imported from its netCDF-3 copy, which goes when the import is done.
  if (harp_errno == HARP_ERROR_UNSUPPORTED_PRODUCT && is_hdf5(path)) {
    const ClassicCopy copy(path, shown_);
    if (harp_import(copy.path().c_str(), ops, nullptr, &product_) == 0) return;
    product_ = nullptr;
    throw IoError(shown_ + ": cannot be read as a HARP product (netCDF-4, read through a netCDF-3 copy): " +
                  copy.shown_in(harp_message()));
  }
  throw IoError(shown_ + ": cannot be read as a HARP product: " + harp_message());
}

HarpProduct::~HarpProduct() {
  if (product_ != nullptr) harp_product_delete(product_);
}

HarpProduct::HarpProduct(HarpProduct&& other) noexcept
    : product_(std::exchange(other.product_, nullptr)), shown_(std::move(other.shown_)) {}

HarpProduct& HarpProduct::operator=(HarpProduct&& other) noexcept {
  if (this != &other) {
    if (product_ != nullptr) harp_product_delete(product_);
    product_ = std::exchange(other.product_, nullptr);
    shown_ = std::move(other.shown_);
  }
  return *this;
}

std::string HarpProduct::flattening() const {
  return grid_flattening(product_->dimension[harp_dimension_latitude], product_->dimension[harp_dimension_longitude]);
}

bool HarpProduct::has_profile(const char* name) const {
  harp_variable* variable = nullptr;
  if (harp_product_get_variable_by_name(product_, name, &variable) != 0) return false;
  for (int d = 0; d < variable->num_dimensions; ++d)
    if (variable->dimension_type[d] == harp_dimension_vertical) return true;
  return false;
}

std::optional<std::string> HarpProduct::stored_unit(const char* name) const {
  harp_variable* variable = nullptr;
  if (harp_product_get_variable_by_name(product_, name, &variable) != 0) return std::nullopt;
  return std::string(variable->unit == nullptr ? "" : variable->unit);
}

std::optional<std::string> HarpProduct::text(const char* name) const {
  harp_variable* variable = nullptr;
  if (harp_product_get_variable_by_name(product_, name, &variable) != 0 || variable->data_type != harp_type_string ||
      variable->num_elements != 1 || variable->data.string_data[0] == nullptr)
    return std::nullopt;
  return std::string(variable->data.string_data[0]);
}

bool HarpProduct::derived(const char* name, const char* unit, const std::vector<harp_dimension_type>& dimensions,
                          HarpArray& out) const {
  const harp_data_type type = harp_type_double;
  harp_variable* variable = nullptr;
  // Without a unit, as it stands: HARP converts no unitless variable (an index, a kernel).
  if (harp_product_get_derived_variable(product_, name, &type, unit[0] == '\0' ? nullptr : unit,
                                        static_cast<int>(dimensions.size()), dimensions.data(), &variable) != 0)
    return false;
  out.values.assign(variable->data.double_data, variable->data.double_data + variable->num_elements);
  out.dimensions.assign(variable->dimension, variable->dimension + variable->num_dimensions);
  harp_variable_delete(variable);
  return true;
}

HarpArray HarpProduct::require(const char* name, const char* unit,
                               const std::vector<harp_dimension_type>& dimensions) const {
  HarpArray out;
  if (!derived(name, unit, dimensions, out))
    throw IoError(shown_ + ": has no " + name + (unit[0] != '\0' ? std::string(" in ") + unit : std::string()) +
                  " HARP can give: " + harp_message());
  return out;
}

bool HarpProduct::top_down() const {
  const std::vector<harp_dimension_type> tv = {harp_dimension_time, harp_dimension_vertical};
  HarpArray axis;
  const long n = levels();
  if (n < 2 || samples() < 1) return false;
  for (const char* rising : {"altitude", "geopotential_height"})
    if (has_profile(rising) && derived(rising, "m", tv, axis)) return axis.values[0] > axis.values[n - 1];
  if (has_profile("pressure") && derived("pressure", "Pa", tv, axis)) return axis.values[0] < axis.values[n - 1];
  // Layers without levels: the first layer's bounds against the last's.
  const std::vector<harp_dimension_type> tvb = {harp_dimension_time, harp_dimension_vertical,
                                                harp_dimension_independent};
  if (has_profile("pressure_bounds") && derived("pressure_bounds", "Pa", tvb, axis))
    return axis.values[0] + axis.values[1] < axis.values[2 * n - 2] + axis.values[2 * n - 1];
  if (has_profile("altitude_bounds") && derived("altitude_bounds", "m", tvb, axis))
    return axis.values[0] + axis.values[1] > axis.values[2 * n - 2] + axis.values[2 * n - 1];
  return false;
}

void HarpProduct::turn_vertical() {
  for (int v = 0; v < product_->num_variables; ++v) {
    harp_variable* variable = product_->variable[v];
    if (variable->data_type == harp_type_string) continue;
    int along = -1;
    for (int d = 0; d < variable->num_dimensions; ++d)
      if (variable->dimension_type[d] == harp_dimension_vertical) along = d;
    if (along < 0) continue;
    // Elements as [outer][vertical][inner], of `size` bytes each.
    const auto size = static_cast<std::size_t>(harp_get_size_for_type(variable->data_type));
    std::size_t outer = 1, inner = 1;
    for (int d = 0; d < along; ++d) outer *= static_cast<std::size_t>(variable->dimension[d]);
    for (int d = along + 1; d < variable->num_dimensions; ++d)
      inner *= static_cast<std::size_t>(variable->dimension[d]);
    const auto n = static_cast<std::size_t>(variable->dimension[along]);
    auto* bytes = static_cast<unsigned char*>(variable->data.ptr);
    std::vector<unsigned char> row(n * inner * size);
    for (std::size_t o = 0; o < outer; ++o) {
      unsigned char* block = bytes + o * n * inner * size;
      std::memcpy(row.data(), block, row.size());
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < inner; ++i)
          std::memcpy(block + (k * inner + i) * size, row.data() + ((n - 1 - k) * inner + i) * size, size);
    }
  }
}

namespace {

bool same_text(const char* a, const char* b) {
  return (a == nullptr ? std::string_view() : std::string_view(a)) ==
         (b == nullptr ? std::string_view() : std::string_view(b));
}

bool same_variable(const harp_variable* a, const harp_variable* b) {
  if (!same_text(a->name, b->name) || a->data_type != b->data_type || a->num_dimensions != b->num_dimensions ||
      !same_text(a->unit, b->unit) || a->num_enum_values != b->num_enum_values)
    return false;
  const bool along_time = a->num_dimensions > 0 && a->dimension_type[0] == harp_dimension_time;
  for (int d = 0; d < a->num_dimensions; ++d)
    if (a->dimension_type[d] != b->dimension_type[d] || (a->dimension[d] != b->dimension[d] && !(along_time && d == 0)))
      return false;
  for (int e = 0; e < a->num_enum_values; ++e)
    if (!same_text(a->enum_name[e], b->enum_name[e])) return false;
  if (a->data_type == harp_type_string) {
    if (along_time) return true;
    for (long i = 0; i < a->num_elements; ++i)
      if (!same_text(a->data.string_data[i], b->data.string_data[i])) return false;
    return true;
  }
  const auto size = static_cast<std::size_t>(harp_get_size_for_type(a->data_type));
  if (std::memcmp(&a->valid_min, &b->valid_min, size) != 0 || std::memcmp(&a->valid_max, &b->valid_max, size) != 0)
    return false;
  return along_time || a->num_elements == 0 ||
         std::memcmp(a->data.ptr, b->data.ptr, size * static_cast<std::size_t>(a->num_elements)) == 0;
}

}  // namespace

bool HarpProduct::same_layout(const HarpProduct& other) const {
  const harp_product* a = product_;
  const harp_product* b = other.product_;
  if (a->num_variables != b->num_variables) return false;
  for (int d = 0; d < HARP_NUM_DIM_TYPES; ++d)
    if (d != harp_dimension_time && a->dimension[d] != b->dimension[d]) return false;
  for (int v = 0; v < a->num_variables; ++v)
    if (!same_variable(a->variable[v], b->variable[v])) return false;
  return true;
}

std::size_t HarpProduct::data_bytes() const {
  std::size_t bytes = 0;
  for (int v = 0; v < product_->num_variables; ++v) {
    const harp_variable* variable = product_->variable[v];
    bytes += static_cast<std::size_t>(harp_get_size_for_type(variable->data_type)) *
             static_cast<std::size_t>(variable->num_elements);
  }
  return bytes;
}

HarpProduct HarpProduct::joined(const std::vector<const HarpProduct*>& parts, std::string shown) {
  harp_product* product = nullptr;
  if (harp_product_new(&product) != 0) throw IoError(shown + ": " + harp_message());
  HarpProduct out(product, std::move(shown));
  const harp_product* first = parts.front()->product_;
  for (int v = 0; v < first->num_variables; ++v) {
    harp_variable* variable = nullptr;
    if (harp_variable_copy(first->variable[v], &variable) != 0) throw IoError(out.shown_ + ": " + harp_message());
    if (variable->num_dimensions > 0 && variable->dimension_type[0] == harp_dimension_time) {
      for (std::size_t p = 1; p < parts.size(); ++p)
        if (harp_variable_append(variable, parts[p]->product_->variable[v]) != 0) {
          harp_variable_delete(variable);
          throw IoError(out.shown_ + ": " + harp_message());
        }
    }
    if (harp_product_add_variable(product, variable) != 0) {
      harp_variable_delete(variable);
      throw IoError(out.shown_ + ": " + harp_message());
    }
  }
  return out;
}

void HarpProduct::add_constant(const char* name, const char* unit, const std::vector<harp_dimension_type>& dimensions,
                               double value) {
  std::vector<long> lengths;
  std::size_t count = 1;
  for (const harp_dimension_type d : dimensions) {
    lengths.push_back(product_->dimension[d]);
    count *= static_cast<std::size_t>(product_->dimension[d]);
  }
  add(name, unit, dimensions, lengths, std::vector<double>(count, value));
}

void HarpProduct::add(const char* name, const char* unit, const std::vector<harp_dimension_type>& dimensions,
                      const std::vector<long>& lengths, const std::vector<double>& values) {
  harp_variable* variable = nullptr;
  if (harp_variable_new(name, harp_type_double, static_cast<int>(dimensions.size()), dimensions.data(), lengths.data(),
                        &variable) != 0 ||
      harp_variable_set_unit(variable, unit) != 0)
    throw IoError(shown_ + ": " + harp_message());
  std::copy_n(values.begin(), std::min<std::size_t>(values.size(), static_cast<std::size_t>(variable->num_elements)),
              variable->data.double_data);
  if (harp_product_add_variable(product_, variable) != 0) {
    harp_variable_delete(variable);
    throw IoError(shown_ + ": " + harp_message());
  }
}

}  // namespace o3avk::compare
