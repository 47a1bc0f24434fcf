// The conversions of the module's arguments into what the library takes.

#include <climits>
#include <cmath>

#include "module.hpp"

namespace o3avk::python {

// The Python objects the bindings share, such as numpy and the module's error class. argument_of
// and geoms_file read them, so they must be set before either runs.
ModuleTypes types;

// A builtin goes by its bare name, as "int"; any other type keeps its module in front, as
// "decimal.Decimal", so that messages tell apart types of the same name.
std::string type_name(py::handle x) {
  const py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(x.ptr()));
  const std::string module = py::str(type.attr("__module__")), name = py::str(type.attr("__qualname__"));
  return module == "builtins" ? name : module + "." + name;
}

// A Python str or bytes may hold a null byte, where a C string would end. Refusing it here keeps a
// name from being cut short if it is later passed on as one.
std::string text_of(const char* name, std::string text) {
  if (text.find('\0') != std::string::npos) throw py::value_error(std::string(name) + ": embedded null byte");
  return text;
}

std::filesystem::path path_of(const char* name, const py::object& path) {
  py::object encoded;
  try {
    encoded = py::module_::import("os").attr("fsencode")(path);
  } catch (py::error_already_set& e) {
    // Only a failed encoding is reworded to name the keyword. The TypeError of fsencode for
    // something that is no path goes on as Python raised it.
    if (!e.matches(PyExc_UnicodeError)) throw;
    throw py::value_error(std::string(name) + ": the name cannot be encoded as a file name (" +
                          py::str(e.value()).cast<std::string>() + ")");
  }
  return text_of(name, encoded.cast<std::string>());
}

// The way back from path_of: fsdecode undoes fsencode, so on POSIX a file name that is not valid
// in the file system's encoding still comes back as a str that encodes to the same bytes.
py::object path_text(const std::filesystem::path& path) {
  return py::module_::import("os").attr("fsdecode")(py::bytes(path.string()));
}

bool is_one_path(const py::object& given) {
  return py::isinstance<py::str>(given) || py::isinstance<py::bytes>(given) || py::hasattr(given, "__fspath__");
}

bool is_dataset(const py::object& object) {
  const py::module_ sys = py::module_::import("sys");
  // An object can be a Dataset only once xarray is loaded, so looking in sys.modules is enough and
  // xarray is not imported just to ask.
  if (!sys.attr("modules").contains("xarray")) return false;
  return py::isinstance(object, sys.attr("modules")["xarray"].attr("Dataset"));
}

double real_of(const char* name, const py::object& given) {
  // A bool has to be turned away before the conversion, which would make True 1.0.
  if (!PyBool_Check(given.ptr()) && !py::isinstance<py::str>(given) && !py::isinstance<py::bytes>(given)) {
    const double value = PyFloat_AsDouble(given.ptr());
    // PyFloat_AsDouble returns -1.0 both for the number -1 and for a failure, so only a pending
    // Python error tells them apart. That error is cleared because the TypeError below takes its
    // place.
    if (!(value == -1.0 && PyErr_Occurred())) return value;
    PyErr_Clear();
  }
  throw py::type_error(std::string(name) + " must be a real number, not " + type_name(given));
}

// Truth is not tested: 1, "yes" or None is refused, not read as a flag.
bool flag_of(const char* name, const py::object& given) {
  if (PyBool_Check(given.ptr()) || type_name(given) == "numpy.bool_") return given.cast<bool>();
  throw py::type_error(std::string(name) + " must be True or False, not " + type_name(given));
}

// Returns 0 for None, and so never for a number: a given 0 is refused below.
unsigned threads_of(const py::object& threads) {
  if (threads.is_none()) return 0;
  if (PyBool_Check(threads.ptr()) || PyIndex_Check(threads.ptr()) == 0)
    throw py::type_error("threads must be a positive integer or None, not " + type_name(threads));
  // PyNumber_Index gives a new reference, which is why it is stolen, or null with the Python error
  // set.
  const py::int_ n = py::reinterpret_steal<py::int_>(PyNumber_Index(threads.ptr()));
  if (!n) throw py::error_already_set();
  int overflow = 0;
  const long long count = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
  // Beyond the range of long long, count is -1 and overflow holds the sign. For 2**70 overflow is
  // 1, so count is looked at only where overflow is 0; otherwise that number would be called not
  // positive.
  if (overflow < 0 || (overflow == 0 && count < 1))
    throw py::value_error("threads must be a positive integer (or None: every processor the process may use), not " +
                          py::repr(n).cast<std::string>());
  // Without this limit the cast would wrap: with a 32-bit unsigned, 2**32 would become 0, which
  // means None.
  if (overflow > 0 || count > static_cast<long long>(UINT_MAX))
    throw py::value_error("threads must be at most " + std::to_string(UINT_MAX) + ", not " +
                          py::repr(n).cast<std::string>());
  return static_cast<unsigned>(count);
}

std::string station_name_of(const py::object& name) {
  if (!py::isinstance<py::str>(name))
    throw py::type_error("site_name must be a str or None, not " + py::repr(py::type::of(name)).cast<std::string>());
  const std::string text = text_of("site_name", name.cast<std::string>());
  // An empty problem means that the library accepts the name.
  if (const std::string problem = product::station_name_problem(text); !problem.empty())
    throw py::value_error("site_name: " + problem);
  return text;
}

namespace {

// A number of `unit` for the keyword `name`, or a TypeError that says so (a bool, which Python
// counts an int, included).
double measure_of(const char* name, const char* unit, const py::object& given) {
  const std::string not_a_number = std::string(name) + " must be a real number of " + unit + " or None, not " +
                                   py::repr(py::type::of(given)).cast<std::string>();
  if (py::isinstance<py::bool_>(given)) throw py::type_error(not_a_number);
  try {
    return given.cast<double>();
  } catch (const py::cast_error&) {
    throw py::type_error(not_a_number);
  }
}

}  // namespace

double station_altitude_of(const py::object& altitude) {
  const double value = measure_of("site_altitude", "metres", altitude);
  if (const std::string problem = product::station_altitude_problem(value, py::repr(altitude).cast<std::string>());
      !problem.empty())
    throw py::value_error("site_altitude: " + problem);
  return value;
}

// The scattering altitude is in km but station_altitude in metres, as station_altitude_of returns
// it. The station's altitude has to be taken first, which the order of the rows in
// station_keywords provides.
double scattering_altitude_of(const py::object& km, double station_altitude) {
  const double value = measure_of("scattering_altitude", "km", km);
  if (const std::string problem =
          product::scattering_altitude_problem(value, py::repr(km).cast<std::string>(), station_altitude);
      !problem.empty())
    throw py::value_error("scattering_altitude: " + problem);
  return value;
}

// Empty warnings are passed over. Where the user's filters turn a warning into an error,
// PyErr_WarnEx fails, and the exception leaves here with the remaining warnings not given.
void warn(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings)
    if (!w.empty() && PyErr_WarnEx(PyExc_UserWarning, ("o3avk: " + w).c_str(), 2) != 0) throw py::error_already_set();
}

}  // namespace o3avk::python
