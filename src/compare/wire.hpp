#pragma once
// Values as bytes and back, bit for bit, for what passes between the comparison's processes (the
// workers' pipes, the Python module's partial comparisons): in the machine's own byte order,
// since both ends are the same program on the same machine.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace o3avk::compare {

class WireWriter {
 public:
  template <class T>
  void put(T value) {
    static_assert(std::is_arithmetic_v<T>);
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void put(const std::string& text) {
    put(static_cast<std::uint64_t>(text.size()));
    bytes_.append(text);
  }
  void put(const std::vector<double>& values) {
    put(static_cast<std::uint64_t>(values.size()));
    if (!values.empty()) bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Reads what a WireWriter wrote; bytes that end early, or do not hold what is read, throw
// std::runtime_error.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  template <class T>
  T get() {
    static_assert(std::is_arithmetic_v<T>);
    T value;
    std::memcpy(&value, take(sizeof value), sizeof value);
    return value;
  }
  std::string text() {
    const auto n = count(1);
    return std::string(take(n), n);
  }
  std::vector<double> doubles() {
    const auto n = count(sizeof(double));
    std::vector<double> values(n);
    if (n > 0) std::memcpy(values.data(), take(n * sizeof(double)), n * sizeof(double));
    return values;
  }
  // A number of items of `size` bytes each that the bytes left can hold.
  std::size_t count(std::size_t size) {
    const auto n = get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(end_ - at_) / size) throw std::runtime_error("the bytes end early");
    return static_cast<std::size_t>(n);
  }
  bool done() const { return at_ == end_; }

 private:
  const char* take(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - at_)) throw std::runtime_error("the bytes end early");
    const char* from = at_;
    at_ += n;
    return from;
  }
  const char* at_;
  const char* end_;
};

}  // namespace o3avk::compare
