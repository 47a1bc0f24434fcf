#include "run/array_evaluation.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "parallel/parallel.hpp"
#include "product/product_fields.hpp"
#include "tables/nodes.hpp"

namespace o3avk::run {

namespace {

// Measurements a job evaluates: enough that taking a job costs nothing beside it, few enough
// that every thread gets several of a short array, and that a stop waits for little.
constexpr std::size_t job_size = 1024;

// What a job reads: the three inputs, then the masks.
constexpr std::size_t n_operands = 6;

// The operands' byte offsets of one measurement after another in C order of the shape: a step
// along the last axis adds its strides, an axis that wraps takes its whole length back off and
// steps the axis before it, as numpy's own iterators walk an array.
class Walk {
 public:
  Walk(const std::vector<std::size_t>& shape, const std::array<const Strides*, n_operands>& strides, std::size_t first)
      : shape_(shape), strides_(strides), index_(shape.size()) {
    for (std::size_t axis = shape.size(); axis-- > 0;) {
      index_[axis] = first % shape[axis];
      first /= shape[axis];
      for (std::size_t k = 0; k < n_operands; ++k)
        offset_[k] += static_cast<std::ptrdiff_t>(index_[axis]) * (*strides_[k])[axis];
    }
  }

  std::ptrdiff_t offset(std::size_t k) const { return offset_[k]; }

  void next() {
    for (std::size_t axis = shape_.size(); axis-- > 0;) {
      for (std::size_t k = 0; k < n_operands; ++k) offset_[k] += (*strides_[k])[axis];
      if (++index_[axis] < shape_[axis] || axis == 0) return;
      for (std::size_t k = 0; k < n_operands; ++k)
        offset_[k] -= static_cast<std::ptrdiff_t>(shape_[axis]) * (*strides_[k])[axis];
      index_[axis] = 0;
    }
  }

 private:
  const std::vector<std::size_t>& shape_;
  const std::array<const Strides*, n_operands>& strides_;
  std::vector<std::size_t> index_;
  std::array<std::ptrdiff_t, n_operands> offset_{};
};

const char* bytes_of(const void* p) { return static_cast<const char*>(p); }

// Read by copying: numpy may hand over a view whose values are not aligned to their size.
double value_at(const char* base, std::ptrdiff_t offset) {
  double value;
  std::memcpy(&value, base + offset, sizeof value);
  return value;
}

// The operands of the measurements as a Walk reads them: side by side is the one axis of count
// with a double's step; an operand that is not there (no year, no mask) steps by nothing and is
// not read.
struct Operands {
  explicit Operands(const MeasurementArrays& in)
      : side_by_side_shape{in.count},
        shape(in.shape.empty() ? side_by_side_shape : in.shape),
        none(shape.size(), 0),
        base{bytes_of(in.year),     bytes_of(in.day),      bytes_of(in.column),
             bytes_of(in.masks[0]), bytes_of(in.masks[1]), bytes_of(in.masks[2])} {
    const bool laid_out = !in.shape.empty();
    for (std::size_t k = 0; k < n_operands; ++k) {
      const Strides& given = k < 3 ? in.strides[k] : in.mask_strides[k - 3];
      strides[k] = base[k] == nullptr ? &none : laid_out ? &given : &side_by_side;
    }
    masked = laid_out && (base[3] != nullptr || base[4] != nullptr || base[5] != nullptr);
  }
  // Whether a mask gives the measurement at `at` no value.
  bool without_value(const Walk& at) const {
    if (!masked) return false;
    for (std::size_t m = 3; m < n_operands; ++m)
      if (base[m] != nullptr && base[m][at.offset(m)] != 0) return true;
    return false;
  }

  const std::vector<std::size_t> side_by_side_shape;
  const Strides side_by_side{static_cast<std::ptrdiff_t>(sizeof(double))};
  const std::vector<std::size_t>& shape;
  const Strides none;
  const std::array<const char*, n_operands> base;
  std::array<const Strides*, n_operands> strides{};
  bool masked = false;
};

// Runs `evaluate_range` over [0, count) in jobs of job_size on up to `threads` threads. The
// calling thread asks `keep_going` between its own jobs, so that it runs on the thread that
// called, where the caller can answer it (a Python interpreter's signals, for one); returns
// false where it answered false, the jobs not yet begun then left undone.
bool run_in_jobs(std::size_t count, unsigned threads, const std::function<bool()>& keep_going,
                 const std::function<void(std::size_t, std::size_t)>& evaluate_range) {
  using clock = std::chrono::steady_clock;
  const auto interval =
      std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(keep_going_interval_seconds));
  const std::thread::id caller = std::this_thread::get_id();
  clock::time_point next_ask = clock::now() + interval;
  std::atomic<bool> stopped{false};
  auto job = [&](std::size_t first) {
    if (stopped.load(std::memory_order_relaxed)) return;
    if (keep_going && std::this_thread::get_id() == caller && clock::now() >= next_ask) {
      if (!keep_going()) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      next_ask = clock::now() + interval;
    }
    evaluate_range(first, std::min(count, first + job_size));
  };
  std::vector<std::function<void()>> jobs;
  jobs.reserve(count / job_size + 1);
  for (std::size_t first = 0; first < count; first += job_size) jobs.emplace_back([&job, first] { job(first); });
  parallel::run_all(jobs, parallel::thread_count(threads));
  return !stopped.load(std::memory_order_relaxed);
}

}  // namespace

bool evaluate_arrays(const evaluate::FastEvaluator& evaluator, const evaluate::RunConstants& run,
                     const MeasurementArrays& in, const ProductArrays& out, unsigned threads,
                     const std::function<bool()>& keep_going) {
  const Operands operands(in);
  const bool evaluated = std::any_of(out.columns.begin(), out.columns.end(),
                                     [](const ProductColumn& c) { return c.variable->needs_record(); });
  auto without_value = [&](std::size_t k) {
    for (const ProductColumn& c : out.columns) {
      const std::size_t width = c.variable->values_per_measurement();
      std::fill_n(c.data + k * width, width, std::numeric_limits<double>::quiet_NaN());
    }
  };
  auto evaluate_range = [&](std::size_t first, std::size_t end) {
    const auto& base = operands.base;
    evaluate::Record r;
    Walk at(operands.shape, operands.strides, first);
    for (std::size_t i = first; i < end; ++i, at.next()) {
      const std::size_t k = out.order == nullptr ? i : out.order->place(i);
      if (out.order != nullptr && k == product::ProductOrder::none) continue;
      if (operands.without_value(at)) {
        without_value(k);
        continue;
      }
      const double year = base[0] != nullptr ? value_at(base[0], at.offset(0)) : 0.0;
      const double day = value_at(base[1], at.offset(1));
      const double column = value_at(base[2], at.offset(2));
      if (evaluated) evaluator.evaluate(day, column, r);
      product::ProductRow row = product::product_row(run, input::Measurement{year, day, column});
      if (out.order != nullptr) product::place_row(row, i, *out.order, *out.settings);
      for (const ProductColumn& c : out.columns)
        c.variable->measurement_values(row, r, c.data + k * c.variable->values_per_measurement());
    }
  };
  return run_in_jobs(in.count, threads, keep_going, evaluate_range);
}

}  // namespace o3avk::run
