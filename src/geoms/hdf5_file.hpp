#pragma once
// The GEOMS file in HDF5 (template 007), made in memory by the HDF5 library's core driver, so
// that its bytes reach the pending output through the descriptor that created it.

#include <string>
#include <vector>

#include "geoms/geoms_template.hpp"

namespace o3avk::geoms {

// The file's bytes: the global attributes as fixed-length text, each exactly its length; each
// variable of geoms_variables() with its VAR_ attributes, numbers in its own type (VAR_VALID_MIN,
// VAR_VALID_MAX and VAR_FILL_VALUE too), texts as fixed-length strings padded with NULs. An
// IoError names `shown` and what the library said. One file at a time in the process.
std::string hdf5_file(const Delivery& d, const TemplateVersion& t, const std::vector<GlobalAttribute>& attributes,
                      const std::string& shown);

}  // namespace o3avk::geoms
