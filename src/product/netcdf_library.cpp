#include "product/netcdf_library.hpp"

#if O3AVK_HAVE_NETCDF

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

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
    loaded.failure =
        std::string("the netCDF library ") + soname + " cannot be loaded: " + (reason ? reason : "unknown reason");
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
  if (!loaded.failure.empty()) throw OutputError(product_name + ": cannot be written: " + loaded.failure);
  return loaded.functions;
}

NetcdfLibrary load_netcdf_library(const char* soname, const std::string& product_name) {
  const Loaded loaded = load(soname);
  if (!loaded.failure.empty()) throw OutputError(product_name + ": cannot be written: " + loaded.failure);
  return loaded.functions;
}

namespace {
std::mutex memory_netcdf_turn;
}

MemoryNetcdf::MemoryNetcdf(const std::string& name)
    : turn_(memory_netcdf_turn), name_(name), nc_(netcdf_library(name)) {
  check(nc_.nc_create_mem(name.c_str(), NC_64BIT_OFFSET, 0, &id_));
}

MemoryNetcdf::~MemoryNetcdf() {
  if (id_ >= 0) nc_.nc_abort(id_);
}

void MemoryNetcdf::check(int status) const {
  if (status != NC_NOERR) throw OutputError(name_ + ": cannot be written: " + nc_.nc_strerror(status));
}

int MemoryNetcdf::dim(const char* name, std::size_t length) {
  int d = 0;
  check(nc_.nc_def_dim(id_, name, length, &d));
  return d;
}

int MemoryNetcdf::var(const char* name, nc_type type, const std::vector<int>& dims, const char* units,
                      const char* description) {
  int v = 0;
  check(nc_.nc_def_var(id_, name, type, static_cast<int>(dims.size()), dims.data(), &v));
  if (units != nullptr) text(v, "units", units);
  text(v, "description", description);
  return v;
}

void MemoryNetcdf::text(int var, const char* attribute, const std::string& value) {
  check(nc_.nc_put_att_text(id_, var, attribute, value.size(), value.c_str()));
}

void MemoryNetcdf::real(int var, const char* attribute, double value) {
  check(nc_.nc_put_att_double(id_, var, attribute, NC_DOUBLE, 1, &value));
}

void MemoryNetcdf::end_definitions() { check(nc_.nc_enddef(id_)); }

void MemoryNetcdf::put(int var, const double* values) { check(nc_.nc_put_var_double(id_, var, values)); }

void MemoryNetcdf::put_text(int var, const std::string& value) { check(nc_.nc_put_var_text(id_, var, value.data())); }

std::string MemoryNetcdf::bytes() {
  NC_memio memory{};
  const int id = id_;
  id_ = -1;
  const int status = nc_.nc_close_memio(id, &memory);
  const std::unique_ptr<void, void (*)(void*)> owned(memory.memory, std::free);
  check(status);
  return std::string(static_cast<const char*>(memory.memory), memory.size);
}

}  // namespace o3avk::product

#endif
