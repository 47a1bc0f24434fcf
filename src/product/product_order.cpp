/*
 * Sorts a list's measurements by time into a product's records and works out a strictly increasing
 * time coordinate for them. Both builders hand the datetimes to of_sorted, except that a list
 * which reports itself in time order only has its records counted. An empty places_ means that
 * record k is measurement k, and an empty moved_ that each datetime serves as it is. The lookups
 * read these two tables, and the warnings put their counts into words.
 */
#include "product/product_order.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "files/errors.hpp"

namespace o3avk::product {

double coordinate_time(double datetime, double before) {
  if (std::isnan(before) || datetime > before) return datetime;
  const double later = before + tie_step;
  // Beyond a few thousand years from 2000 a millisecond is below a double's resolution there.
  return later > before ? later : std::nextafter(before, std::numeric_limits<double>::infinity());
}

ProductOrder ProductOrder::of_times(const double* datetimes, std::size_t n) {
  return of_sorted(std::vector<double>(datetimes, datetimes + n));
}

ProductOrder ProductOrder::of_list(const input::MeasurementList& list) {
  if (list.in_time_order()) {
    // With places_ and moved_ left empty, place(i) gives i and time() hands back the datetime it
    // is passed.
    ProductOrder order;
    order.records_ = list.size();
    return order;
  }
  if (list.size() >= none) throw IoError("the list holds more measurements than a product's 4294967295 records");
  std::vector<input::Measurement> all;
  all.reserve(list.size());
  std::vector<input::Measurement> chunk;
  std::string scratch;
  for (std::size_t c = 0; c < list.chunks().size(); ++c) {
    list.read_chunk(c, chunk, scratch);
    all.insert(all.end(), chunk.begin(), chunk.end());
  }
  std::vector<double> datetimes(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) datetimes[i] = input::datetime_of(all[i].year, all[i].day);
  std::vector<std::uint32_t> by_time;
  ProductOrder order = of_sorted(std::move(datetimes), &by_time);
  // Both held vectors run in record order: held_[k] is the list's measurement held_positions_[k],
  // and those without a time are in neither.
  if (!order.as_listed()) {
    order.held_.reserve(by_time.size());
    for (const std::uint32_t i : by_time) order.held_.push_back(all[i]);
    order.held_positions_ = std::move(by_time);
  }
  return order;
}

// Datetimes {5, 3, NaN, 3} sort to the positions {1, 3, 0}: places_ becomes {2, 0, none, 1}, and
// moved_ holds position 3 at 3 plus 1 ms.
ProductOrder ProductOrder::of_sorted(std::vector<double> t, std::vector<std::uint32_t>* sorted) {
  const std::size_t n = t.size();
  // Keeps each position and place below none, so that the mark cannot be mistaken for a record.
  if (n >= none) throw IoError("the list holds more measurements than a product's 4294967295 records");
  ProductOrder order;
  std::vector<std::uint32_t> by_time;
  by_time.reserve(n);
  // NaN has to go before the sort, whose comparison would otherwise not be a valid ordering.
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isnan(t[i])) by_time.push_back(static_cast<std::uint32_t>(i));
  order.records_ = by_time.size();
  order.without_time_ = n - by_time.size();
  // Measurements of the same time keep their order in the list.
  std::stable_sort(by_time.begin(), by_time.end(), [&t](std::uint32_t a, std::uint32_t b) { return t[a] < t[b]; });
  double before = std::numeric_limits<double>::quiet_NaN();
  bool as_listed = order.without_time_ == 0;
  for (std::size_t k = 0; k < by_time.size(); ++k) {
    const std::uint32_t i = by_time[k];
    as_listed = as_listed && i == k;
    // Compares with the coordinate just given, not the datetime before, so shifts add up: three
    // equal times t become t, t + 1 ms and t + 2 ms.
    const double time = coordinate_time(t[i], before);
    if (time != t[i]) order.moved_.emplace_back(i, time);
    before = time;
  }
  // The loop adds entries in time order, while time() does a binary search by list position.
  std::sort(order.moved_.begin(), order.moved_.end());
  if (!as_listed) {
    order.places_.assign(n, none);
    for (std::size_t k = 0; k < by_time.size(); ++k) order.places_[by_time[k]] = static_cast<std::uint32_t>(k);
  }
  if (sorted != nullptr) *sorted = std::move(by_time);
  return order;
}

double ProductOrder::time(std::uint64_t i, double datetime) const {
  if (moved_.empty()) return datetime;
  const auto at =
      std::lower_bound(moved_.begin(), moved_.end(), i,
                       [](const std::pair<std::uint64_t, double>& m, std::uint64_t k) { return m.first < k; });
  return at != moved_.end() && at->first == i ? at->second : datetime;
}

std::vector<std::uint32_t> ProductOrder::list_positions() const {
  std::vector<std::uint32_t> list(records_);
  if (places_.empty()) {
    std::iota(list.begin(), list.end(), 0u);
    return list;
  }
  // Inverts places_; the places of the measurements kept run from 0 to records_ - 1 without gaps,
  // so every element is set.
  for (std::size_t i = 0; i < places_.size(); ++i)
    if (places_[i] != none) list[places_[i]] = static_cast<std::uint32_t>(i);
  return list;
}

std::string left_out_warning(const ProductOrder& order) {
  const std::uint64_t n = order.without_time();
  if (n == 0) return "";
  const bool one = n == 1;
  return std::to_string(n) + (one ? " measurement has" : " measurements have") +
         " no time (a year or a day that is not a number, or a time outside the years 1 to 9999): the product's "
         "time series leaves " +
         (one ? "it" : "them") + " out, and the text files hold " + (one ? "it" : "them");
}

// The first of a tie keeps its datetime and is not counted: three equal times give a count of 2.
std::string moved_times_warning(const ProductOrder& order) {
  const std::uint64_t n = order.moved_times();
  if (n == 0) return "";
  const bool one = n == 1;
  return std::to_string(n) + (one ? " measurement has" : " measurements have") + " the time of the one before " +
         (one ? "it" : "them") +
         " in time order, or less than 1 ms after it: the time coordinate, which readers of the CF conventions "
         "need strictly increasing, puts each 1 ms after the one before (datetime holds the times as read)";
}

}  // namespace o3avk::product
