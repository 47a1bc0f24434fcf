#pragma once
// A whole delivery: the station's products, its metadata and extras read, the GEOMS file made in
// the template's version and written under a temporary name, then renamed into place.

#include <map>
#include <string>
#include <vector>

namespace o3avk::geoms {

struct GeomsOptions {
  std::vector<std::string> products;  // the station products, in time order (they are sorted anyway)
  std::string output;                 // a file, or a folder that takes the template's file name
  std::string metadata;               // the station's global attributes
  std::string extras;                 // the extras' table; "" for none
  std::string version = "007";        // the template's version: 007, 006 or 004
  // How messages name a file where not by its path: by path.
  std::map<std::string, std::string> names;
};

struct GeomsResult {
  std::string path;   // the file written
  std::string shown;  // as messages name it
  std::size_t records = 0, without_kernel = 0;
  std::vector<std::string> warnings;  // for standard error, each one line (without the program's name)
};

// Makes the delivery and writes it. A MetadataRefused (a UsageError) for a metadata file the
// template does not take; a UsageError for a version it does not know and for an output that is
// an input; an IoError for an input that cannot be read, for the extras' faults, for products
// without any record with a kernel, and for an output that cannot be written or replaced (only
// an earlier file of the version's format, HDF5 or HDF4, an empty file or nothing). Nothing is
// written on any failure. Safe from several threads: they take turns.
GeomsResult run_geoms(const GeomsOptions& options);

}  // namespace o3avk::geoms
