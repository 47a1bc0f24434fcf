#pragma once
// Whether an output's name stands for a file of a folder that the output may take: not a link
// into the system's own trees (/dev, /proc, /sys), not a file the process holds open, and, for
// a netCDF output, nothing but an earlier netCDF file (for an HDF output, an earlier HDF file of
// its format).

#include <string>
#include <string_view>

namespace o3avk::output {

// What an existing file under an output's name must hold to be replaced by it.
// The text outputs of a run, in its station folder.
inline constexpr const char* avk_output_name = "o3_avk_output.dat";
inline constexpr const char* prof_output_name = "o3_prof_output.dat";

enum class Content {
  any,     // a text output: whatever a regular file holds
  netcdf,  // a product: a netCDF file (classic, 64-bit offset, CDF-5 or HDF5 by its first bytes), or nothing
  table,   // o3avk-compare's table: a file that begins with its header line (comparison_table_start), or nothing
  hdf5,    // o3avk-geoms' file of template 007: an HDF5 file by its first bytes, or nothing
  hdf4,    // o3avk-geoms' file of templates 004 and 006: an HDF4 file by its first bytes, or nothing
};

// How o3avk-compare's table begins, by which an earlier one is told from any other file.
inline constexpr std::string_view comparison_table_start = "station_index,station_product,";

// Fails where `file` (relative to the folder `dir_fd`, or AT_FDCWD) is a link that leads into
// /dev, /proc or /sys, where the file it stands for is one that the process holds open (its
// standard output, say), or where, for a netCDF or HDF output, it holds anything but a file of
// that format. An
// empty file holds nothing to lose and may be replaced (a `touch`, a shell's `>` before a failed
// command). The IoError names `name`. A name that does not exist passes.
void check_output_name(int dir_fd, const char* file, const std::string& name, Content content);

}  // namespace o3avk::output
