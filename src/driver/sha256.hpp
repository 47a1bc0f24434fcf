#pragma once
// SHA-256 of a file's content, in hexadecimal, for the netCDF product's record of its inputs.

#include <string>
#include <string_view>

namespace o3avk::driver {

std::string sha256_hex(std::string_view data);

}  // namespace o3avk::driver
