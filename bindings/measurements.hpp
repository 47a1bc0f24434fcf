#pragma once
// The measurements Station.evaluate and Station.dataset take, as numpy gives them: three arrays
// (or scalars, or lists) of integers or floating-point numbers, a masked array's mask, broadcast
// together without a copy to the common shape, and the bytes their results need.

#include <pybind11/numpy.h>

#include <array>
#include <vector>

#include "module.hpp"
#include "run/array_evaluation.hpp"

namespace o3avk::python {

// One of the measurements' inputs as given: an array of integers or floating-point numbers of
// its own shape, and the mask of a masked array where an entry is masked.
struct Argument {
  py::array values;              // as given until the broadcast is known to fit in memory, then float64
  py::object mask = py::none();  // or a bool array of the values' shape
};

// The measurements' three inputs broadcast together, as numpy broadcasts them, without a copy of
// any of them to the common shape: the evaluation steps through each by its strides.
struct Inputs {
  std::array<Argument, 3> arguments;  // year, day, column
  std::vector<py::ssize_t> shape;
  std::size_t count = 0;

  const Argument& year() const { return arguments[0]; }
  const Argument& day() const { return arguments[1]; }
  const Argument& column() const { return arguments[2]; }
};

// The inputs as given, refused (TypeError naming the argument) where they are not real numbers,
// broadcast (ValueError where they cannot be), and refused (MemoryError) where results of
// `bytes_each` bytes for each measurement would not fit in the machine's memory, before anything
// is copied or allocated.
Inputs inputs_of(const py::object& year, const py::object& day, const py::object& column, std::size_t bytes_each);

// The inputs as the evaluation reads them, by their strides.
run::MeasurementArrays measurements_of(const Inputs& in);

// What Station.evaluate gives of each measurement: its kernel, its profile in the run's unit and
// the albedo it used; and the bytes their arrays take for each measurement.
std::vector<const product::ProductVariable*> evaluation_variables(evaluate::ProfileUnit unit);
std::size_t bytes_of(const std::vector<const product::ProductVariable*>& variables);
// What a Dataset takes for each measurement: its datetime and its places, then every variable of
// each measurement the product holds, a whole number's once more as a 32-bit integer.
std::size_t dataset_bytes(evaluate::ProfileUnit unit);

}  // namespace o3avk::python
