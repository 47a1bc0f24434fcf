// The netCDF library, loaded by the tool only to write a product: which runs load it, and what a
// library that cannot be loaded makes of the product.

#include <gtest/gtest.h>

#if O3AVK_HAVE_NETCDF

#include <string>

#include "files/errors.hpp"
#include "product/netcdf_library.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk {
namespace {

using testing::TempDir;

TEST(NetcdfLibrary, LoadedOnlyByARunThatWritesAProduct) {
  const std::string soname = product::netcdf_soname();
  const struct {
    const char* args;
    const char* list;  // the measurement list
    int status;
    bool loaded;
  } runs[] = {
      {"", "2013 45 300\n", 0, false},
      {"--version", "2013 45 300\n", 0, false},
      {"--netcdf p.nc", "2013 45 300\n", 0, true},
      {"--netcdf p.nc", "2013 4x 300\n", 1, false},  // the inputs fail before any output is opened
  };
  for (const auto& r : runs) {
    TempDir dir;
    testing::write_site_inputs(dir.path(), synth::Options{}, r.list);
    // The dynamic loader reports every object it loads, on standard error.
    const auto run = testing::run_in(dir.path(), "LD_DEBUG=files " O3AVK_BINARY, r.args);
    ASSERT_EQ(run.status, r.status) << r.args << ": " << run.err;
    ASSERT_NE(run.err.find("file=libstdc++.so.6 "), std::string::npos) << r.args << ": the loader reported nothing";
    EXPECT_EQ(run.err.find("file=" + soname + " ") != std::string::npos, r.loaded) << r.args;
    EXPECT_EQ(run.err.find("libhdf5") != std::string::npos, r.loaded) << r.args;
  }
}

TEST(NetcdfLibrary, TheFunctionsAreTheLibrarysOwn) {
  const product::NetcdfLibrary nc = product::load_netcdf_library(product::netcdf_soname(), "p.nc");
  // The tests link the library as well: the loader gives its functions, each by its own name.
#define O3AVK_EXPECT_OWN(name) EXPECT_EQ(nc.name, &::name) << #name;
  O3AVK_NETCDF_FUNCTIONS(O3AVK_EXPECT_OWN)
#undef O3AVK_EXPECT_OWN
  EXPECT_EQ(&product::netcdf_library("p.nc"), &product::netcdf_library("q.nc"));  // loaded once
  EXPECT_EQ(product::netcdf_library("p.nc").nc_strerror, &::nc_strerror);
}

TEST(NetcdfLibrary, ALibraryThatCannotBeLoadedIsTheProductsWriteFailure) {
  const struct {
    const char* soname;
    const char* reason;  // part of what the dynamic loader says
  } cases[] = {
      {"libo3avk-absent.so.0", "libo3avk-absent.so.0: cannot open shared object file"},
      {"libm.so.6", "undefined symbol: nc_create_mem"},  // a library, but not netCDF's
  };
  for (const auto& c : cases) {
    try {
      product::load_netcdf_library(c.soname, "out/p.nc");
      ADD_FAILURE() << c.soname << " loaded";
    } catch (const IoError& e) {
      const std::string message = e.what();
      const std::string head =
          std::string("out/p.nc: cannot be written: the netCDF library ") + c.soname + " cannot be loaded: ";
      EXPECT_EQ(message.substr(0, head.size()), head) << message;
      EXPECT_NE(message.find(c.reason, head.size()), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace o3avk

#endif
