#pragma once
// netCDF-4 files in HARP's conventions, as xarray and netCDF4-python write them by default: HARP
// takes an HDF5 file for its own HDF5 layout or for a product one of its ingestions knows, and
// refuses any other, while the same content as netCDF-3 imports. Such a file reaches HARP as a
// netCDF-3 copy of its root group, made in a temporary file for the import alone.

#include <string>

namespace o3avk::compare {

// Whether `path` begins with HDF5's signature, as netCDF-4 files do (and HARP's test for HDF5).
bool is_hdf5(const std::string& path);

// A netCDF-3 (CDF-2) copy of the root group of the netCDF-4 file `path`, in a file of its own in
// $TMPDIR (or /tmp), readable by the user alone and removed with the copy. Every dimension,
// fixed at its current length (netCDF-3 has one unlimited dimension at most); every variable
// with its attributes, and the global attributes. Types netCDF-3 lacks are widened: ubyte to
// short, ushort to int, uint, int64 and uint64 to double; strings become char arrays along a
// dimension string_<longest length>, as HARP's netCDF-3 files hold them, and string attributes
// text, several strings one a line. Groups are left out. An IoError in one line naming `shown`
// where the file holds its variables in groups only, a type of its own (compound, enum, vlen,
// opaque), or cannot be read or copied.
class ClassicCopy {
 public:
  ClassicCopy(const std::string& path, const std::string& shown);
  ~ClassicCopy();
  ClassicCopy(const ClassicCopy&) = delete;
  ClassicCopy& operator=(const ClassicCopy&) = delete;

  const std::string& path() const { return path_; }
  // `message` (HARP's, of the copy) with the copy's name replaced by the file's as shown.
  std::string shown_in(std::string message) const;

 private:
  std::string path_;
  std::string shown_;
};

}  // namespace o3avk::compare
