#pragma once
// What the tests check of an HDF4 file, read with the HDF4 library in a file of its own: its
// header's macros (FAIL, the netCDF interface of HDF4's own) clash with GoogleTest's and netCDF's.

#include <filesystem>
#include <string>
#include <vector>

namespace o3avk::testing {

struct Hdf4Facts {
  bool read = false;
  std::string data_template;            // the global attribute, all its characters
  std::vector<long> bounds_dimensions;  // of ALTITUDE.BOUNDARIES
  // Every numeric data set's VAR_FILL_VALUE, VAR_VALID_MIN and VAR_VALID_MAX in its own type.
  bool fill_values_in_their_types = false;
};

Hdf4Facts hdf4_facts(const std::filesystem::path& file);

}  // namespace o3avk::testing
