// _o3avk_geoms: the delivery of o3avk-geoms for the o3avk module's geoms(), a module of its own
// so that only a delivery loads the HDF5 and HDF4 libraries. It takes the arguments as o3avk has
// checked them, writes the file, and gives back its name and the warnings.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <exception>
#include <string>
#include <vector>

#include "files/errors.hpp"
#include "geoms/geoms_run.hpp"

namespace py = pybind11;
using namespace o3avk;

namespace {

// The file written and the warnings, as o3avk-geoms writes them.
py::tuple deliver(const std::vector<std::string>& products, const std::string& output, const std::string& metadata,
                  const std::string& extras, const std::string& version) {
  geoms::GeomsOptions options;
  options.products = products;
  options.output = output;
  options.metadata = metadata;
  options.extras = extras;
  options.version = version;
  geoms::GeomsResult result;
  {
    py::gil_scoped_release unlocked;
    result = geoms::run_geoms(options);
  }
  return py::make_tuple(py::bytes(result.path), result.warnings);
}

}  // namespace

PYBIND11_MODULE(_o3avk_geoms, m) {
  m.doc() = "The delivery of o3avk-geoms, for o3avk.geoms: see help(o3avk.geoms).";
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const OutputError& e) {
      // As the o3avk module raises an output that cannot be written, an input that cannot be
      // read, and an option the program does not take.
      PyErr_SetString(py::module_::import("o3avk").attr("OutputError").ptr(), e.what());
    } catch (const IoError& e) {
      PyErr_SetString(py::module_::import("o3avk").attr("InputError").ptr(), e.what());
    } catch (const UsageError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
  m.def("geoms", &deliver);
}
