#pragma once
// The GEOMS file in HDF4 (templates 004 and 006). The HDF4 library writes only to a file it
// opens by name: it makes the file in a scratch file of its own in $TMPDIR (or /tmp), readable
// by the user alone, whose bytes then reach the pending output through the descriptor that
// created it; the scratch file goes at once.

#include <string>
#include <vector>

#include "geoms/geoms_template.hpp"

namespace o3avk::geoms {

// The file's bytes, as hdf5_file's (HDF4's scientific data sets and their attributes; texts as
// characters along a dimension of their length, NUL-padded). An IoError names `shown` and what
// failed. One file at a time in the process.
std::string hdf4_file(const Delivery& d, const TemplateVersion& t, const std::vector<GlobalAttribute>& attributes,
                      const std::string& shown);

}  // namespace o3avk::geoms
