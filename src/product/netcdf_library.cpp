#include "product/netcdf_library.hpp"

#if O3AVK_HAVE_NETCDF

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "files/errors.hpp"

namespace o3avk::product {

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
  bool all = true;
#define O3AVK_NETCDF_SYMBOL(name) all = all && symbol(#name, f.name);
  O3AVK_NETCDF_FUNCTIONS(O3AVK_NETCDF_SYMBOL)
#undef O3AVK_NETCDF_SYMBOL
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
  if (!loaded.failure.empty()) throw IoError(product_name + ": cannot be written: " + loaded.failure);
  return loaded.functions;
}

NetcdfLibrary load_netcdf_library(const char* soname, const std::string& product_name) {
  const Loaded loaded = load(soname);
  if (!loaded.failure.empty()) throw IoError(product_name + ": cannot be written: " + loaded.failure);
  return loaded.functions;
}

}  // namespace o3avk::product

#endif
