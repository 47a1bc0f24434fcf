#include "measurements.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>

namespace o3avk::python {

namespace {

const char* kind_name(char kind) {
  switch (kind) {
    case 'b': return "bool";
    case 'U': return "str";
    case 'S': return "bytes";
    case 'M': return "datetime64";
    case 'm': return "timedelta64";
    case 'c': return "complex";
    case 'V': return "structured values";
    default: return "objects";
  }
}

// Only integers and floating-point numbers are taken: numpy would read a string, a datetime or a
// complex number as a day or a column quietly, or fail deep in a conversion. A bool is refused
// too, although numpy counts it an integer: a day or column of True is a slip, a mask passed
// in the wrong place, not a measurement.
Argument argument_of(const char* name, const py::object& given) {
  Argument a;
  py::object data = given;
  if (py::isinstance(given, types.masked_array)) {
    data = given.attr("data");
    const py::object mask = types.numpy.attr("ma").attr("getmask")(given);
    if (!mask.is(types.nomask) && mask.attr("any")().cast<bool>()) a.mask = mask;
  }
  a.values = types.numpy.attr("asarray")(data);
  char kind = a.values.dtype().kind();
  if (kind == 'O' && PyLong_Check(given.ptr()) && !PyBool_Check(given.ptr())) {
    // An int beyond 64 bits, which numpy keeps as an object: as a float, as numpy converts it.
    a.values = types.numpy.attr("asarray")(given, types.float64);
    kind = 'f';
  }
  if (kind != 'i' && kind != 'u' && kind != 'f') {
    std::string what;
    if (py::isinstance<py::array>(given))
      what = std::string("an array of ") + kind_name(kind);
    else if (a.values.ndim() == 0)
      what = type_name(given);
    else
      what = "a " + type_name(given) + " of " + kind_name(kind);
    throw py::type_error(std::string(name) + " must be real numbers (int or float), not " + what);
  }
  if (!a.mask.is_none()) {
    const py::tuple shape = a.values.attr("shape");
    a.mask = types.numpy.attr("broadcast_to")(types.numpy.attr("asarray")(a.mask, py::arg("dtype") = "bool"), shape);
  }
  return a;
}

py::tuple shape_tuple(const std::vector<py::ssize_t>& shape) {
  py::tuple t(shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) t[i] = py::int_(shape[i]);
  return t;
}

std::string shape_text(const std::vector<py::ssize_t>& shape) {
  return py::repr(shape_tuple(shape)).cast<std::string>();
}

constexpr const char* argument_names[3] = {"year", "day", "column"};

std::vector<py::ssize_t> broadcast_shape(const std::array<Argument, 3>& arguments) {
  std::size_t ndim = 0;
  for (const Argument& a : arguments) ndim = std::max(ndim, static_cast<std::size_t>(a.values.ndim()));
  std::vector<py::ssize_t> shape(ndim, 1);
  for (const Argument& a : arguments) {
    const std::size_t k = static_cast<std::size_t>(a.values.ndim());
    for (std::size_t j = 0; j < k; ++j) {
      const py::ssize_t extent = a.values.shape(static_cast<py::ssize_t>(j));
      py::ssize_t& to = shape[ndim - k + j];
      if (extent == 1 || extent == to) continue;
      if (to != 1) {
        std::string shapes;
        for (std::size_t i = 0; i < 3; ++i) {
          const py::array& v = arguments[i].values;
          shapes += std::string(i == 0   ? ""
                                : i == 1 ? ", "
                                         : " and ") +
                    argument_names[i] + " of shape " +
                    shape_text(std::vector<py::ssize_t>(v.shape(), v.shape() + v.ndim()));
        }
        throw py::value_error(shapes + " cannot be broadcast together");
      }
      to = extent;
    }
  }
  return shape;
}

// A broadcast whose results would not fit in the machine's memory is refused before anything is
// allocated or copied: otherwise the allocation may succeed, memory being overcommitted, and the
// machine swap or the process be killed as the results are written.
std::size_t measurements_that_fit(const std::vector<py::ssize_t>& shape, std::size_t bytes_each) {
  std::size_t count = 1;
  bool overflow = false;
  for (const py::ssize_t extent : shape) {
    if (extent == 0) return 0;
    overflow = overflow || __builtin_mul_overflow(count, static_cast<std::size_t>(extent), &count);
  }
  std::size_t bytes = 0;
  overflow = overflow || __builtin_mul_overflow(count, bytes_each, &bytes);
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  const double memory = pages > 0 && page_size > 0 ? static_cast<double>(pages) * static_cast<double>(page_size)
                                                   : std::numeric_limits<double>::infinity();
  if (overflow || static_cast<double>(bytes) > memory) {
    const std::string what =
        overflow ? "the measurements of the broadcast shape " + shape_text(shape) + " need more than 2**64 bytes"
                 : "the " + std::to_string(count) + " measurements of the broadcast shape " + shape_text(shape) +
                       " need " + std::to_string(bytes) + " bytes";
    PyErr_SetString(PyExc_MemoryError, (what + " for their results, more than this machine's " +
                                        std::to_string(static_cast<unsigned long long>(memory)) + " bytes of memory")
                                           .c_str());
    throw py::error_already_set();
  }
  return count;
}

}  // namespace

Inputs inputs_of(const py::object& year, const py::object& day, const py::object& column, std::size_t bytes_each) {
  Inputs in{{argument_of(argument_names[0], year), argument_of(argument_names[1], day),
             argument_of(argument_names[2], column)},
            {},
            0};
  in.shape = broadcast_shape(in.arguments);
  in.count = measurements_that_fit(in.shape, bytes_each);
  // Converted at their own shapes, copied only where not float64 already.
  for (Argument& a : in.arguments) a.values = types.numpy.attr("asarray")(a.values, types.float64);
  return in;
}

namespace {

// An array's strides along each axis of the broadcast shape (a scalar's shape is one axis of 1
// for the evaluation, which takes no 0-d shape).
run::Strides broadcast_strides(const py::array& a, const std::vector<py::ssize_t>& shape) {
  const std::size_t ndim = std::max<std::size_t>(shape.size(), 1), k = static_cast<std::size_t>(a.ndim());
  run::Strides strides(ndim, 0);
  for (std::size_t j = 0; j < k; ++j)
    if (a.shape(static_cast<py::ssize_t>(j)) != 1) strides[ndim - k + j] = a.strides(static_cast<py::ssize_t>(j));
  return strides;
}

}  // namespace

run::MeasurementArrays measurements_of(const Inputs& in) {
  run::MeasurementArrays m;
  m.year = static_cast<const double*>(in.year().values.data());
  m.day = static_cast<const double*>(in.day().values.data());
  m.column = static_cast<const double*>(in.column().values.data());
  m.count = in.count;
  if (in.shape.empty())
    m.shape = {1};
  else
    m.shape.assign(in.shape.begin(), in.shape.end());
  for (std::size_t k = 0; k < 3; ++k) {
    const Argument& a = in.arguments[k];
    m.strides[k] = broadcast_strides(a.values, in.shape);
    if (a.mask.is_none()) continue;
    const py::array mask = a.mask;
    m.masks[k] = static_cast<const unsigned char*>(mask.data());
    m.mask_strides[k] = broadcast_strides(mask, in.shape);
  }
  return m;
}

std::vector<const product::ProductVariable*> evaluation_variables(evaluate::ProfileUnit unit) {
  const product::ProductValue profile =
      unit == evaluate::ProfileUnit::vmr ? product::ProductValue::prof_vmr : product::ProductValue::prof_nd;
  return {&product::product_variable(unit, product::ProductValue::avk), &product::product_variable(unit, profile),
          &product::product_variable(unit, product::ProductValue::albedo)};
}

std::size_t bytes_of(const std::vector<const product::ProductVariable*>& variables) {
  std::size_t bytes = 0;
  for (const product::ProductVariable* v : variables) bytes += v->values_per_measurement() * sizeof(double);
  return bytes;
}

std::size_t dataset_bytes(evaluate::ProfileUnit unit) {
  std::size_t bytes = sizeof(double) + 2 * sizeof(std::uint32_t);
  for (const product::ProductVariable& v : product::product_variables(unit))
    if (v.per_measurement())
      bytes += v.values_per_measurement() * sizeof(double) +
               (v.type == product::ProductType::whole ? sizeof(std::int32_t) : 0);
  return bytes;
}

}  // namespace o3avk::python
