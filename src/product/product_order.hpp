#pragma once
// The order in which a product holds the measurements: by time, since readers of the CF
// conventions index by a time coordinate that must increase strictly and never be missing, while
// lists come in any order. `index` keeps each record's place in the list. A measurement without a
// time (a year or day that is not a number, a time outside the years 1 ... 9999) has no place in
// a time series: the product leaves it out, and the text files hold it.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "input/measurement_list.hpp"

namespace o3avk::product {

// Where measurements share a time, each after the first is put this much later in the time
// coordinate (1 ms, in days): far below any instrument's timing, above what readers decode.
inline constexpr double tie_step = 1.0 / 86400000.0;

// The time coordinate of a record whose datetime is `datetime`, the record before it at
// `before` (NaN for the first): its datetime, unless that is not later than `before`.
double coordinate_time(double datetime, double before);

class ProductOrder {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;  // a measurement the product leaves out

  ProductOrder() = default;  // of an empty list
  // From the datetimes (input::datetime_of) of the list's `n` measurements, in list order.
  static ProductOrder of_times(const double* datetimes, std::size_t n);
  // From the scanned list itself, read again where it is not in time order: then the order
  // holds the measurements of its records (held()), from which the product is written in its
  // own order, since records scattered over the file one by one would cost a write each.
  static ProductOrder of_list(const input::MeasurementList& list);

  std::size_t records() const { return records_; }              // the measurements the product holds
  std::uint64_t without_time() const { return without_time_; }  // those it leaves out
  std::uint64_t moved_times() const { return moved_.size(); }   // records whose time is not their datetime

  // Whether record k is the list's measurement k, each of them.
  bool as_listed() const { return places_.empty(); }
  // The record of the list's measurement `i`, or none.
  std::uint32_t place(std::uint64_t i) const { return places_.empty() ? static_cast<std::uint32_t>(i) : places_[i]; }
  // The time coordinate of the list's measurement `i`, whose datetime is `datetime`.
  double time(std::uint64_t i, double datetime) const;
  // The list's measurement of each record, in the product's order.
  std::vector<std::uint32_t> list_positions() const;
  // From of_list, where the list is not in time order: the measurement of each record, and its
  // place in the list, in the product's order; empty otherwise.
  const std::vector<input::Measurement>& held() const { return held_; }
  const std::vector<std::uint32_t>& held_positions() const { return held_positions_; }

 private:
  static ProductOrder of_sorted(std::vector<double> datetimes, std::vector<std::uint32_t>* by_time = nullptr);
  std::size_t records_ = 0;
  std::uint64_t without_time_ = 0;
  std::vector<std::uint32_t> places_;                    // by list position; empty where the list is the order
  std::vector<std::pair<std::uint64_t, double>> moved_;  // list position and time, by list position
  std::vector<input::Measurement> held_;
  std::vector<std::uint32_t> held_positions_;
};

// The warnings for the measurements the product leaves out and for the times it moves (without
// "warning: " and the product's name before them), or "" for none.
std::string left_out_warning(const ProductOrder& order);
std::string moved_times_warning(const ProductOrder& order);

}  // namespace o3avk::product
