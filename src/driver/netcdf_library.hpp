#pragma once
// The netCDF C library, loaded when the first product is written rather than linked: the library
// and the forty it needs in turn (HDF5, curl, ...) would otherwise be loaded and relocated by
// every run of the tool, with a product or without. Only its header is needed to build.

#if O3AVK_HAVE_NETCDF

#include <netcdf.h>

#include <string>

namespace o3avk::driver {

// The library's functions the product writer calls, with the library's own types.
struct NetcdfLibrary {
  decltype(&::nc__create) nc__create = nullptr;
  decltype(&::nc_abort) nc_abort = nullptr;
  decltype(&::nc_close) nc_close = nullptr;
  decltype(&::nc_def_dim) nc_def_dim = nullptr;
  decltype(&::nc_def_var) nc_def_var = nullptr;
  decltype(&::nc_enddef) nc_enddef = nullptr;
  decltype(&::nc_put_att_double) nc_put_att_double = nullptr;
  decltype(&::nc_put_att_text) nc_put_att_text = nullptr;
  decltype(&::nc_put_var_double) nc_put_var_double = nullptr;
  decltype(&::nc_put_vara_double) nc_put_vara_double = nullptr;
  decltype(&::nc_set_fill) nc_set_fill = nullptr;
  decltype(&::nc_strerror) nc_strerror = nullptr;
};

// The shared library the build found, by its soname ("libnetcdf.so.19").
const char* netcdf_soname();

// The functions of the build's library, loaded on the first call (from any thread) and kept for
// the rest of the run. Where it cannot be loaded, every call throws an InputError that names
// `product_name`, the product that was to be written.
const NetcdfLibrary& netcdf_library(const std::string& product_name);

// The functions of the shared library `soname`, loaded now and kept loaded; an InputError naming
// `product_name` where it cannot be loaded or lacks one of them.
NetcdfLibrary load_netcdf_library(const char* soname, const std::string& product_name);

}  // namespace o3avk::driver

#endif
