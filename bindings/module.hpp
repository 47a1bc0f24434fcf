#pragma once
// What the parts of the module o3avk share: its types, made when it is imported, and the
// conversions of arguments into what the library takes, each with the message that names the
// argument it refuses. Each part defines its calls (define_*); o3avk_module.cpp makes the module.

#include <pybind11/pybind11.h>

#include <filesystem>
#include <string>
#include <vector>

#include "product/product_fields.hpp"

namespace o3avk::python {

namespace py = pybind11;

// The module's exception types and the Evaluation named tuple, and numpy's, kept for the life of
// the interpreter.
struct ModuleTypes {
  py::handle error, settings_refused, input_error, output_error, evaluation;
  py::handle numpy, masked_array, nomask, float64;
};
extern ModuleTypes types;

// A type's name as messages give it: "str", "numpy.datetime64".
std::string type_name(py::handle x);
// A text argument as the library takes it. A null byte is refused, as os.open refuses it: the
// system's calls would end the name there, and a run would read or replace another file.
std::string text_of(const char* name, std::string text);
// A str, bytes or os.PathLike argument as a file name the system takes: os.fsencode's bytes (a
// name os.listdir gave back with surrogate escapes is its bytes again); one that cannot be
// encoded is a ValueError naming the argument.
std::filesystem::path path_of(const char* name, const py::object& path);
// A file name as Python shows it: os.fsdecode's text, bytes that are no UTF-8 as surrogate
// escapes.
py::object path_text(const std::filesystem::path& path);
// Whether an argument names one file (a str, bytes or os.PathLike) rather than a list of them.
bool is_one_path(const py::object& given);
// Whether `object` is an xarray Dataset (without importing xarray for a path).
bool is_dataset(const py::object& object);
// A real number: an int or a float, or what converts to one; a bool, a str or bytes are refused.
double real_of(const char* name, const py::object& given);
// True or False (a numpy bool too).
bool flag_of(const char* name, const py::object& given);
// A positive number of threads, or None for every processor: a float is refused rather than
// rounded, and a bool, which Python counts an int, rather than taken as one thread or none.
unsigned threads_of(const py::object& threads);
// The station's name and altitude as a product records them, refused with the tool's words.
std::string station_name_of(const py::object& name);
double station_altitude_of(const py::object& altitude);
// A fixed scattering altitude in km, refused with the tool's words, against the station's
// altitude in m (NaN: none given).
double scattering_altitude_of(const py::object& km, double station_altitude);
// What the library warns of, as UserWarnings ("o3avk: ...").
void warn(const std::vector<std::string>& warnings);

void define_station(py::module_& m);
void define_run(py::module_& m);
void define_compare(py::module_& m);
void define_geoms(py::module_& m);

}  // namespace o3avk::python
