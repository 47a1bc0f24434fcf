#pragma once
// The netCDF C library, loaded when the first product is written rather than linked: the library
// and the forty it needs in turn (HDF5, curl, ...) would otherwise be loaded and relocated by
// every run of the tool, with a product or without. Only its header is needed to build.

#if O3AVK_HAVE_NETCDF

#include <netcdf.h>
#include <netcdf_mem.h>

#include <mutex>
#include <string>
#include <vector>

// The library's functions the product writer calls: the one list that the loader, its type and
// its test go by. The product is made in memory (nc_create_mem, nc_close_memio), so that the
// library never opens a file by its name.
// clang-format off
#define O3AVK_NETCDF_FUNCTIONS(X)                                                                      \
  X(nc_create_mem) X(nc_close_memio) X(nc_abort) X(nc_def_dim) X(nc_def_var) X(nc_enddef)             \
  X(nc_put_att_double) X(nc_put_att_text) X(nc_put_var_double) X(nc_put_var_text) X(nc_put_vara_double) \
  X(nc_set_fill) X(nc_strerror)
// clang-format on

namespace o3avk::product {

// The library's functions, with the library's own types.
struct NetcdfLibrary {
#define O3AVK_NETCDF_POINTER(name) decltype(&::name) name = nullptr;
  O3AVK_NETCDF_FUNCTIONS(O3AVK_NETCDF_POINTER)
#undef O3AVK_NETCDF_POINTER
};

// The shared library the build found, by its soname ("libnetcdf.so.19").
const char* netcdf_soname();

// The functions of the build's library, loaded on the first call (from any thread) and kept for
// the rest of the run. Where it cannot be loaded, every call throws an IoError that names
// `product_name`, the product that was to be written.
const NetcdfLibrary& netcdf_library(const std::string& product_name);

// The functions of the shared library `soname`, loaded now and kept loaded; an IoError naming
// `product_name` where it cannot be loaded or lacks one of them.
NetcdfLibrary load_netcdf_library(const char* soname, const std::string& product_name);

// A netCDF file (CDF-2) made in memory by the library, for writers that hand its bytes to a
// pending output themselves: defined, filled, then taken whole. The library is not thread-safe:
// one such file at a time in the process. A failure is an IoError naming `name`.
class MemoryNetcdf {
 public:
  explicit MemoryNetcdf(const std::string& name);
  ~MemoryNetcdf();  // abandons the file unless bytes() took it
  MemoryNetcdf(const MemoryNetcdf&) = delete;
  MemoryNetcdf& operator=(const MemoryNetcdf&) = delete;

  int dim(const char* name, std::size_t length);
  // A variable with its units (none where null), then its description.
  int var(const char* name, nc_type type, const std::vector<int>& dims, const char* units, const char* description);
  void text(int var, const char* attribute, const std::string& value);
  void real(int var, const char* attribute, double value);
  void end_definitions();
  void put(int var, const double* values);
  void put_text(int var, const std::string& value);
  // Completes the file and gives its bytes.
  std::string bytes();

 private:
  void check(int status) const;
  std::unique_lock<std::mutex> turn_;
  std::string name_;
  const NetcdfLibrary& nc_;
  int id_ = -1;
};

}  // namespace o3avk::product

#endif
