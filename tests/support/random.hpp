#pragma once
// The tests' one source of reproducible random values: a 64-bit linear congruential generator
// (Knuth's MMIX constants), the same sequence on every machine for a seed.

#include <cstdint>
#include <cstring>

namespace o3avk::testing {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The next state, all 64 bits.
  std::uint64_t bits() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_;
  }
  // Uniform in [0, 1), from the state's upper 53 bits.
  double unit() { return static_cast<double>(bits() >> 11) * 0x1p-53; }
  // 0 ... n - 1, from the state's upper bits.
  std::uint64_t below(std::uint64_t n) { return (bits() >> 11) % n; }
  bool chance(double p) { return unit() < p; }
  // A double of any bit pattern: NaNs, infinities and subnormals among them.
  double any_double() {
    const std::uint64_t b = bits();
    double v = 0;
    std::memcpy(&v, &b, sizeof v);
    return v;
  }

 private:
  std::uint64_t state_;
};

}  // namespace o3avk::testing
