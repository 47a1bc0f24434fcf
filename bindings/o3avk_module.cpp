// The Python module o3avk: a station's tables read once, measurements from numpy arrays
// evaluated on the run's threads, the product's Dataset, the tool's whole run, the comparison and
// the delivery file. Every value comes from the library the tool is built from; the module only
// converts between Python and it. Its parts, each what one of its calls serves: the station and
// its evaluation (station.cpp, station_dataset.cpp, measurements.cpp), the run (run_face.cpp),
// the comparison (compare_face.cpp), the GEOMS file (geoms_face.cpp); each call's keywords are
// rows (face.hpp, keywords.hpp). This file makes the module: its exceptions and constants.

#include <pybind11/numpy.h>
#include <pybind11/options.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <map>
#include <utility>

#include "files/errors.hpp"
#include "input/run_settings.hpp"
#include "module.hpp"
#include "product/product_fields.hpp"
#include "tables/nodes.hpp"
#include "version/version.hpp"

namespace py = pybind11;
using namespace o3avk;
using o3avk::python::types;

namespace {

std::string version_string() {
  std::string text = version::version_text();  // "o3avk <version>\n"
  return text.substr(text.find(' ') + 1, text.size() - text.find(' ') - 2);
}

py::handle new_exception(const char* name, const char* doc, py::handle bases) {
  PyObject* type = PyErr_NewExceptionWithDoc(name, doc, bases.ptr(), nullptr);
  if (type == nullptr) throw py::error_already_set();
  return type;
}

// The failure of a system call as `base` (InputError or OutputError) and, where Python has one
// for its errno, as the OSError subclass Python raises for it (FileNotFoundError,
// PermissionError, ...), so that `except FileNotFoundError` takes it: a class of both, made
// once for each pair. str() stays the tool's message; errno, strerror and filename are set.
void raise_os_error(py::handle base, const IoError& e) {
  static std::map<std::pair<PyObject*, PyObject*>, py::handle> both;
  py::handle type = base;
  if (e.error_number() != 0) {
    const py::object probe = py::reinterpret_borrow<py::object>(PyExc_OSError)(e.error_number(), "");
    PyObject* os_type = reinterpret_cast<PyObject*>(Py_TYPE(probe.ptr()));
    if (os_type != PyExc_OSError) {
      py::handle& made = both[{base.ptr(), os_type}];
      if (!made) {
        const std::string name = "o3avk." + py::str(base.attr("__name__")).cast<std::string>();
        made = new_exception(name.c_str(), py::str(base.attr("__doc__")).cast<std::string>().c_str(),
                             py::make_tuple(base, py::handle(os_type)));
      }
      type = made;
    }
  }
  const py::object exception = py::reinterpret_borrow<py::object>(type)(e.what());
  if (e.error_number() != 0) {
    exception.attr("errno") = e.error_number();
    exception.attr("strerror") = std::strerror(e.error_number());
  }
  if (!e.file().empty()) exception.attr("filename") = e.file();
  PyErr_SetObject(type.ptr(), exception.ptr());
}

// str() of an OSError with errno set is "[Errno N] ...": the module's keep the tool's message.
void keep_message(py::handle type) {
  type.attr("__str__") = py::cpp_function(
      [](py::handle self) {
        const py::tuple args = self.attr("args");
        return args.empty() ? py::str("") : py::str(args[0]);
      },
      py::is_method(type));
}

// A variable of the run that is the same for every station (the layers' altitudes), read-only.
py::array_t<double> run_values(product::ProductValue value, std::vector<py::ssize_t> shape) {
  const input::RunSettings settings;
  const evaluate::RunConstants constants;
  const product::Station station;
  const std::vector<double> values =
      product::product_variable(evaluate::ProfileUnit::vmr, value).run_values({settings, constants, station});
  py::array_t<double> a(std::move(shape), values.data());
  a.attr("setflags")(py::arg("write") = false);
  return a;
}

constexpr const char* module_doc = R"(Ozone column averaging kernels and profiles from precomputed lookup tables.

The o3avk tool as a Python module: the same library, the same checks and
messages, the same values bit for bit.

    station = o3avk.Station("tables", latitude=45.5, longitude=7.25, wavelength=494)
    result = station.evaluate(year, day, column)     # numpy arrays or scalars
    result.kernel, result.profile, result.albedo
    station.dataset(year, day, column)               # an xarray.Dataset, as the netCDF product
    o3avk.run("station_folder", netcdf="run.nc")     # the tool's whole run

Missing values: a layer without a value (its column outside the usable table
nodes, polar night, a day that is not a number) is NaN, where the tool's text
files hold -.9000E+05; so is every value of a measurement with a masked
entry of a numpy masked array among its inputs.

Contents:
    Station          the tables and maps of one site, read once
    Evaluation       the named tuple evaluate returns (kernel, profile, albedo)
    run              the tool's whole run in a station folder
    compare          the station against a satellite or a model, as o3avk-compare
    geoms            the station's GEOMS file for its archive, as o3avk-geoms
    altitude         the layer mid-points in km, 0.5 ... 59.5 (60 values)
    altitude_bounds  the layer edges in km, shape (60, 2)
    Error            the base of the module's exceptions
    SettingsRefused  a setting outside its range (also a ValueError)
    InputError       an input that cannot be read (also an OSError)
    OutputError      an output that cannot be written or replaced, a full disk
                     among the causes (also an OSError)
    __version__      the tool's version
)";

}  // namespace

PYBIND11_MODULE(o3avk, m) {
  m.doc() = module_doc;
  m.attr("__version__") = version_string();

  types.error = new_exception("o3avk.Error", "The base of the o3avk module's exceptions.", PyExc_Exception);
  types.settings_refused = new_exception(
      "o3avk.SettingsRefused",
      "A run setting outside its accepted range. str() is the tool's line for standard output (without its\n"
      "blanks around it); .detail names the setting and the value (and the settings file and line, where\n"
      "the settings came from one).",
      py::make_tuple(types.error, py::handle(PyExc_ValueError)));
  types.input_error = new_exception(
      "o3avk.InputError",
      "An input that cannot be opened or read, or a token that is not a number where one is due. str() is\n"
      "the tool's message: it names the file and, where it helps, the line. Where a call of the system's\n"
      "failed, errno, strerror and filename are set, and it is also the OSError subclass Python raises for\n"
      "that errno (FileNotFoundError, PermissionError, ...).",
      py::make_tuple(types.error, py::handle(PyExc_OSError)));
  types.output_error =
      new_exception("o3avk.OutputError",
                    "An output that cannot be created, written or replaced. str() is the tool's message, naming the\n"
                    "file; errno, strerror and filename are set where a call of the system's failed.",
                    py::make_tuple(types.error, py::handle(PyExc_OSError)));
  keep_message(types.input_error);
  keep_message(types.output_error);
  m.attr("Error") = types.error;
  m.attr("OutputError") = types.output_error;
  m.attr("SettingsRefused") = types.settings_refused;
  m.attr("InputError") = types.input_error;

  const py::module_ numpy = py::module_::import("numpy");
  types.numpy = numpy.inc_ref();
  types.masked_array = py::object(numpy.attr("ma").attr("MaskedArray")).release();
  types.nomask = py::object(numpy.attr("ma").attr("nomask")).release();
  types.float64 = py::object(numpy.attr("float64")).release();

  const py::object namedtuple = py::module_::import("collections").attr("namedtuple");
  py::object evaluation = namedtuple("Evaluation", py::make_tuple("kernel", "profile", "albedo"));
  evaluation.attr("__module__") = "o3avk";
  evaluation.attr("__doc__") =
      "Evaluation(kernel, profile, albedo): what Station.evaluate returns, float64 arrays of shapes\n"
      "S + (60,), S + (60,) and S for inputs broadcast to shape S; NaN where a layer has no value.";
  m.attr("Evaluation") = evaluation;
  types.evaluation = evaluation.release();

  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const input::SettingsRefused& e) {
      std::string message = e.what();
      message.erase(0, message.find_first_not_of(' '));
      py::object exception = py::reinterpret_borrow<py::object>(types.settings_refused)(message);
      exception.attr("detail") = e.detail();
      PyErr_SetObject(types.settings_refused.ptr(), exception.ptr());
    } catch (const OutputError& e) {
      raise_os_error(types.output_error, e);
    } catch (const IoError& e) {
      raise_os_error(types.input_error, e);
    } catch (const UsageError& e) {
      // An option's value the run refuses, as the tool's command line: an output name that
      // would replace a file the run reads or writes.
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });

  m.attr("altitude") = run_values(product::ProductValue::altitude, {static_cast<py::ssize_t>(tables::n_layers)});
  m.attr("altitude_bounds") =
      run_values(product::ProductValue::altitude_bounds, {static_cast<py::ssize_t>(tables::n_layers), 2});

  // Each call's docstring begins with its signature, made from its keywords' rows.
  py::options options;
  options.disable_function_signatures();
  python::define_station(m);
  python::define_run(m);
  python::define_compare(m);
  python::define_geoms(m);
}
