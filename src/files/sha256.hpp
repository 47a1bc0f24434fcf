#pragma once
// SHA-256 of a file's content, in hexadecimal, for the netCDF product's record of its inputs.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace o3avk::files {

// The digest of data given in parts, in order.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view data);
  // The digest of everything given, in hexadecimal; call once, after the last part.
  std::string hex();

 private:
  std::array<std::uint32_t, 8> h_;
  std::array<unsigned char, 64> block_{};
  std::size_t held_ = 0;  // bytes of an incomplete block in block_
  std::uint64_t length_ = 0;
};

std::string sha256_hex(std::string_view data);

}  // namespace o3avk::files
