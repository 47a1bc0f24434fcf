#include "compare/harp_import.hpp"

#include <mutex>
#include <utility>

#include "files/errors.hpp"

namespace o3avk::compare {

namespace {

void start_harp() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (harp_init() != 0) throw IoError("o3avk-compare: HARP's library cannot start: " + harp_message());
  });
}

}  // namespace

std::string harp_message() { return harp_errno_to_string(harp_errno); }

HarpProduct::HarpProduct(const std::string& path, const std::string& operations, std::string shown)
    : shown_(std::move(shown)) {
  start_harp();
  if (harp_import(path.c_str(), operations.empty() ? nullptr : operations.c_str(), nullptr, &product_) != 0) {
    product_ = nullptr;
    throw IoError(shown_ + ": cannot be read as a HARP product: " + harp_message());
  }
}

HarpProduct::~HarpProduct() {
  if (product_ != nullptr) harp_product_delete(product_);
}

bool HarpProduct::has_profile(const char* name) const {
  harp_variable* variable = nullptr;
  if (harp_product_get_variable_by_name(product_, name, &variable) != 0) return false;
  for (int d = 0; d < variable->num_dimensions; ++d)
    if (variable->dimension_type[d] == harp_dimension_vertical) return true;
  return false;
}

bool HarpProduct::derived(const char* name, const char* unit, const std::vector<harp_dimension_type>& dimensions,
                          HarpArray& out) const {
  const harp_data_type type = harp_type_double;
  harp_variable* variable = nullptr;
  // Without a unit, as it stands: HARP converts no unitless variable (an index, a kernel).
  if (harp_product_get_derived_variable(product_, name, &type, unit[0] == '\0' ? nullptr : unit,
                                        static_cast<int>(dimensions.size()),
                                        dimensions.data(), &variable) != 0)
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

}  // namespace o3avk::compare
