// Station.dataset: the measurements as the tool's netCDF product holds them, from the product's
// tables of variables and attributes, as the netCDF writer makes the file.

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "product/product_fields.hpp"
#include "product/product_order.hpp"
#include "station.hpp"

namespace o3avk::python {

py::object Station::dataset(const py::object& year, const py::object& day, const py::object& column,
                            const std::string& history) const {
  const evaluate::ProfileUnit unit = site_.constants.unit;
  const Inputs in = inputs_of(year, day, column, dataset_bytes(unit));
  const py::module_ xr = py::module_::import("xarray");
  const auto n = static_cast<py::ssize_t>(in.count);

  // The product's order: by time, the measurements without one left out.
  std::vector<double> datetime(in.count);
  run::ProductArrays times;
  times.columns.push_back({&product::product_variable(unit, product::ProductValue::datetime), datetime.data()});
  run_arrays(in, times, 0);
  const product::ProductOrder order = product::ProductOrder::of_times(datetime.data(), in.count);
  warn({product::left_out_warning(order), product::moved_times_warning(order)});

  // Every variable of each measurement, in the product's order.
  const auto records = static_cast<py::ssize_t>(order.records());
  run::ProductArrays out;
  out.order = &order;
  out.settings = &given_.settings;
  std::vector<py::array_t<double>> columns;
  columns.reserve(product::product_variables(unit).size());
  for (const product::ProductVariable& v : product::product_variables(unit)) {
    if (!v.per_measurement()) continue;
    std::vector<py::ssize_t> shape{records};
    if (v.values_per_measurement() > 1) shape.push_back(static_cast<py::ssize_t>(v.values_per_measurement()));
    columns.emplace_back(shape);
    out.columns.push_back({&v, columns.back().mutable_data()});
  }
  run_arrays(in, out, 0);

  product::ProductOrigin origin;
  origin.settings = &given_.settings;
  origin.station = &given_.station;
  origin.choices = site_.constants.choices;
  for (py::ssize_t i = 0; i < n; ++i) input::note_time(datetime[i], origin.first_datetime, origin.last_datetime);
  origin.digests = &digests_;
  origin.command_line = history;

  const product::RunFacts run{given_.settings, site_.constants, given_.station};
  py::dict variables;
  std::size_t column_of = 0;
  for (const product::ProductVariable& v : product::product_variables(unit)) {
    py::object data;
    if (v.per_measurement()) {
      data = columns[column_of++];
      if (v.type == product::ProductType::whole) data = data.attr("astype")("int32");
    } else if (v.type == product::ProductType::text) {
      // Characters along a dimension of their own, as the file holds them; decode_cf makes
      // them the text, as xarray does reading the file.
      const std::string name = v.run_text(run);
      std::string padded(std::max<std::size_t>(name.size(), 1), '\0');
      padded.replace(0, name.size(), name);
      data = types.numpy.attr("frombuffer")(py::bytes(padded), py::arg("dtype") = "S1");
    } else {
      const std::vector<double> values = v.run_values(run);
      std::vector<py::ssize_t> shape;
      if (!v.dimensions.empty()) shape.push_back(static_cast<py::ssize_t>(tables::n_layers));
      if (v.dimensions.size() == 2) shape.push_back(2);
      data = py::array_t<double>(shape, values.data());
    }
    py::list dims;
    for (const char* d : v.dimensions) dims.append(py::str(d));
    if (v.type == product::ProductType::text) dims.append(py::str("string_" + std::to_string(py::len(data))));
    py::dict attrs;
    for (const auto& [attribute, value] : v.text_attributes()) attrs[attribute] = value;
    if (v.nan_fill()) attrs["_FillValue"] = py::float_(std::nan(""));
    variables[v.name] = py::make_tuple(py::tuple(dims), data, attrs);
  }
  py::dict attrs;
  for (const product::ProductAttribute& a : product::product_attributes(origin)) {
    if (const auto* text = std::get_if<std::string>(&a.value))
      attrs[a.name.c_str()] = *text;
    else
      attrs[a.name.c_str()] = py::float_(std::get<double>(a.value));
  }
  // Decoded as xarray decodes the product's file: dates as datetime64, and time and vertical as
  // the coordinates to select by.
  return xr.attr("decode_cf")(xr.attr("Dataset")(py::arg("data_vars") = variables, py::arg("attrs") = attrs));
}

}  // namespace o3avk::python
