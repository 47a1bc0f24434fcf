#pragma once
// Products read through HARP's C library: the station's own, and whatever a satellite or a
// model delivers that HARP imports. Only o3avk-compare links HARP; the tool never does.

#include <harp.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace o3avk::compare {

// A variable's values as doubles in a unit, with the lengths of its dimensions.
struct HarpArray {
  std::vector<double> values;
  std::vector<long> dimensions;
};

// A product imported by HARP, owned.
class HarpProduct {
 public:
  // Imports `path` with HARP's `operations` applied at import ("" for none). An IoError names
  // `shown` and says what HARP found, or that a netCDF-3 file is shorter than its header needs
  // (require_whole), before HARP reads it.
  HarpProduct(const std::string& path, const std::string& operations, std::string shown);
  ~HarpProduct();
  HarpProduct(const HarpProduct&) = delete;
  HarpProduct& operator=(const HarpProduct&) = delete;
  HarpProduct(HarpProduct&& other) noexcept;
  HarpProduct& operator=(HarpProduct&& other) noexcept;

  const std::string& shown() const { return shown_; }
  long samples() const { return product_->dimension[harp_dimension_time]; }
  bool has(const char* name) const { return harp_product_has_variable(product_, name) != 0; }
  // Whether it holds `name` with a vertical dimension.
  bool has_profile(const char* name) const;
  // The unit `name` is stored in, as its file's units attribute gives it: "" where it has none,
  // nothing where the product does not hold `name`.
  std::optional<std::string> stored_unit(const char* name) const;
  // The text of `name`, a string variable of one value: nothing where the product holds no such.
  std::optional<std::string> text(const char* name) const;

  // The variable `name` in `unit`, as HARP derives it with these dimensions where the product
  // does not hold it so; false where HARP cannot.
  bool derived(const char* name, const char* unit, const std::vector<harp_dimension_type>& dimensions,
               HarpArray& out) const;
  // The same, or an IoError naming the product and the variable.
  HarpArray require(const char* name, const char* unit, const std::vector<harp_dimension_type>& dimensions) const;

  // Whether the vertical axis runs from the top down: the first sample's altitude (or geopotential
  // height) falls, or its pressure rises, from the first level to the last (or, without levels,
  // from the first layer to the last).
  bool top_down() const;
  // Turns every variable along the vertical dimension around, so that the levels run from the
  // ground up, as HARP's derivations of layer bounds take them. (A layer's two bounds keep their
  // order: files give them either way round.)
  void turn_vertical();
  // Adds `name` along `dimensions` (time, vertical) in `unit`, every value `value`.
  void add_constant(const char* name, const char* unit, const std::vector<harp_dimension_type>& dimensions,
                    double value);
  // Adds `name` in `unit` with these dimensions and lengths, holding `values` (as many as the
  // lengths make).
  void add(const char* name, const char* unit, const std::vector<harp_dimension_type>& dimensions,
           const std::vector<long>& lengths, const std::vector<double>& values);

  long levels() const { return product_->dimension[harp_dimension_vertical]; }

  // Whether `other` holds the same variables in the same order, of the same types, dimensions
  // (but for the length of time), units, valid ranges and enumerations, and the same values in
  // those without a time dimension: whatever HARP derives from one it derives from the other
  // along the same conversions, sample by sample.
  bool same_layout(const HarpProduct& other) const;
  // The bytes its variables' values take.
  std::size_t data_bytes() const;
  // Products of one layout one after the other along time, as one product shown as `shown`: a
  // derivation on it costs HARP's search for a conversion once, not once a product.
  static HarpProduct joined(const std::vector<const HarpProduct*>& parts, std::string shown);
  // HARP's operations that turn its latitude and longitude grid, if it has one, into a series of
  // points along time ("" for a product without a grid).
  std::string flattening() const;

 private:
  HarpProduct(harp_product* product, std::string shown) : product_(product), shown_(std::move(shown)) {}
  harp_product* product_ = nullptr;
  std::string shown_;
};

// What HARP tells of a file without reading its data: its time range and its samples; `known`
// false where it cannot tell. A netCDF-3 file shorter than its header needs is an IoError
// naming `shown` ("" for the path as messages quote it), as HarpProduct's.
struct HarpMetadata {
  bool known = false;
  double start = 0.0, stop = 0.0;  // days since 2000-01-01
  long samples = 0;
  std::string flattening;  // as HarpProduct::flattening()
};
HarpMetadata harp_metadata(const std::string& path, const std::string& shown = "");

// HARP's last failure, in its own words.
std::string harp_message();

}  // namespace o3avk::compare
