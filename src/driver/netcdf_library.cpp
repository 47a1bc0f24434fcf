#include "driver/netcdf_library.hpp"

#if O3AVK_HAVE_NETCDF

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "textio/errors.hpp"

namespace o3avk::driver {

namespace {

// The library's functions, or why they could not be had.
struct Loaded {
  NetcdfLibrary functions;
  std::string failure;  // empty where loaded
};

Loaded load(const char* soname) {
  Loaded loaded;
  auto fail = [&] {
    const char* reason = dlerror();
    loaded.failure = std::string("the netCDF library ") + soname + " cannot be loaded: " + (reason ? reason : "unknown reason");
    // One line, whatever the loader says.
    for (char& c : loaded.failure)
      if (c == '\n') c = ' ';
  };
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    fail();
    return loaded;
  }
  NetcdfLibrary& f = loaded.functions;
  auto symbol = [&](const char* name, auto& function) {
    dlerror();
    void* address = dlsym(handle, name);
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    return address != nullptr;
  };
  const bool all = symbol("nc__create", f.nc__create) && symbol("nc_abort", f.nc_abort) &&
                   symbol("nc_close", f.nc_close) && symbol("nc_def_dim", f.nc_def_dim) &&
                   symbol("nc_def_var", f.nc_def_var) && symbol("nc_enddef", f.nc_enddef) &&
                   symbol("nc_put_att_double", f.nc_put_att_double) &&
                   symbol("nc_put_att_text", f.nc_put_att_text) &&
                   symbol("nc_put_var_double", f.nc_put_var_double) &&
                   symbol("nc_put_vara_double", f.nc_put_vara_double) && symbol("nc_set_fill", f.nc_set_fill) &&
                   symbol("nc_strerror", f.nc_strerror);
  if (!all) {
    fail();
    dlclose(handle);
    loaded.functions = NetcdfLibrary{};
  }
  // Loaded, the library stays for the rest of the run: its functions are kept.
  return loaded;
}

}  // namespace

const char* netcdf_soname() { return O3AVK_NETCDF_SONAME; }

const NetcdfLibrary& netcdf_library(const std::string& product_name) {
  static const Loaded loaded = load(O3AVK_NETCDF_SONAME);
  if (!loaded.failure.empty()) throw InputError(product_name + ": cannot be written: " + loaded.failure);
  return loaded.functions;
}

NetcdfLibrary load_netcdf_library(const char* soname, const std::string& product_name) {
  const Loaded loaded = load(soname);
  if (!loaded.failure.empty()) throw InputError(product_name + ": cannot be written: " + loaded.failure);
  return loaded.functions;
}

}  // namespace o3avk::driver

#endif
