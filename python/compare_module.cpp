// _o3avk_compare: the comparison of o3avk-compare for the o3avk module's compare(), a module of
// its own so that only a comparison loads HARP's C library. It takes the arguments as o3avk has
// checked them and gives back the product's variables, its attributes and the warnings.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "compare/compare_run.hpp"
#include "compare/comparison_output.hpp"
#include "files/errors.hpp"

namespace py = pybind11;
using namespace o3avk;

namespace {

// The comparison's variables as (name, dimensions, values, attributes), its global attributes and
// its warnings, as o3avk-compare writes them.
py::tuple compare_products(const std::string& station, const std::vector<std::string>& correlative, double hours,
                           double km, const std::string& filter, const std::string& pick, bool keep_going,
                           const std::map<std::string, std::string>& names) {
  compare::CompareOptions options;
  options.station = station;
  options.correlative = correlative;
  options.criteria.hours = hours;
  options.criteria.km = km;
  options.criteria.pick = pick == "mean" ? compare::Pick::mean : compare::Pick::nearest;
  options.filter = filter;
  options.keep_going = keep_going;
  options.names = names;
  compare::Comparison c;
  {
    py::gil_scoped_release unlocked;
    c = compare::compare_inputs(compare::comparison_inputs(options), options);
  }
  py::list variables;
  const auto n = static_cast<py::ssize_t>(c.rows.size());
  for (const compare::ComparisonVariable* variable : compare::comparison_variables(c)) {
    const compare::ComparisonVariable& v = *variable;
    py::array data = v.whole ? py::array(py::array_t<std::int32_t>(n)) : py::array(py::array_t<double>(n));
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const double value = v.value(c.rows[i]);
      if (v.whole)
        static_cast<std::int32_t*>(data.mutable_data())[i] = static_cast<std::int32_t>(value);
      else
        static_cast<double*>(data.mutable_data())[i] = value;
    }
    py::dict attrs;
    attrs["description"] = v.description;
    attrs["units"] = v.units;
    if (*v.standard_name != '\0') attrs["standard_name"] = v.standard_name;
    if (*v.calendar != '\0') attrs["calendar"] = v.calendar;
    variables.append(py::make_tuple(v.name, py::make_tuple("time"), data, attrs));
  }
  for (const compare::ComparisonValue& v : compare::comparison_station_variables(c)) {
    py::dict attrs;
    attrs["description"] = v.description;
    if (const auto* text = std::get_if<std::string>(&v.value)) {
      attrs["cf_role"] = "timeseries_id";
      variables.append(py::make_tuple(v.name, py::tuple(), py::str(*text), attrs));
    } else {
      attrs["units"] = v.units;
      variables.append(py::make_tuple(v.name, py::tuple(), py::float_(std::get<double>(v.value)), attrs));
    }
  }
  py::dict attrs;
  for (const compare::ComparisonValue& a : compare::comparison_attributes(c)) {
    if (const auto* text = std::get_if<std::string>(&a.value))
      attrs[py::str(a.name)] = py::str(*text);
    else
      attrs[py::str(a.name)] = py::float_(std::get<double>(a.value));
  }
  std::vector<std::string> warnings;
  for (const compare::FileWarning& w : c.warnings) warnings.push_back(compare::warning_text(w));
  return py::make_tuple(variables, attrs, warnings);
}

}  // namespace

PYBIND11_MODULE(_o3avk_compare, m) {
  m.doc() = "The comparison of o3avk-compare, for o3avk.compare: see help(o3avk.compare).";
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const IoError& e) {
      // As the o3avk module raises a file that cannot be read.
      const py::object input_error = py::module_::import("o3avk").attr("InputError");
      PyErr_SetString(input_error.ptr(), e.what());
    }
  });
  m.def("compare", &compare_products);
}
