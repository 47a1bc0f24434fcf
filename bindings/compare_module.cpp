// _o3avk_compare: the comparison of o3avk-compare for the o3avk module's compare(), a module of
// its own so that only a comparison loads HARP's C library. It takes the files and, as
// o3avk-compare's options, the keywords o3avk has checked, reads the options with the program's
// own table, and gives back the product's variables, its attributes and the warnings.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arguments/options.hpp"
#include "compare/compare_command.hpp"
#include "compare/compare_run.hpp"
#include "compare/comparison_merge.hpp"
#include "compare/comparison_output.hpp"
#include "compare/wire.hpp"
#include "files/errors.hpp"

namespace py = pybind11;
using namespace o3avk;

namespace {

// The comparison's options as o3avk-compare reads its command line (one process reads the files,
// CompareOptions' default, where no --jobs says otherwise).
compare::CompareOptions options_of(const std::string& station, const std::vector<std::string>& correlative,
                                   const std::vector<std::string>& given,
                                   const std::map<std::string, std::string>& names) {
  compare::CompareCommand command;
  std::vector<const char*> argv = {"o3avk.compare"};
  for (const std::string& option : given) argv.push_back(option.c_str());
  arguments::Program("o3avk.compare")
      .read(
          compare::compare_option_table(command),
          [](const std::string& operand) { throw UsageError("not an option of the comparison: " + operand); },
          static_cast<int>(argv.size()), argv.data());
  compare::CompareOptions& options = command.options;
  // The location's refusals in the keywords' names, before anything is read.
  const std::string refused = compare::location_refusal(options.criteria, command.distance_given, command.pick_given,
                                                        compare::SettingNames::keywords);
  if (!refused.empty()) throw UsageError(refused);
  compare::settle_pick(options.criteria);
  options.setting_names = compare::SettingNames::keywords;
  options.station = station;
  options.correlative = correlative;
  options.names = names;
  return options;
}

// The comparison's variables as (name, dimensions, values, attributes), its global attributes and
// its warnings, as o3avk-compare writes them.
py::tuple products_of(const compare::Comparison& c) {
  py::list variables;
  const auto n = static_cast<py::ssize_t>(c.rows.size());
  for (const compare::ComparisonVariable* variable : compare::comparison_variables(c)) {
    const compare::ComparisonVariable& v = *variable;
    const bool of_layers = v.layer_value != nullptr;
    std::vector<py::ssize_t> shape{n};
    if (of_layers) shape.push_back(static_cast<py::ssize_t>(compare::layers));
    py::array data = v.whole ? py::array(py::array_t<std::int32_t>(shape)) : py::array(py::array_t<double>(shape));
    std::size_t at = 0;
    auto put = [&](double value) {
      if (v.whole)
        static_cast<std::int32_t*>(data.mutable_data())[at++] = static_cast<std::int32_t>(value);
      else
        static_cast<double*>(data.mutable_data())[at++] = value;
    };
    for (const compare::ComparisonRow& row : c.rows) {
      if (!of_layers) {
        put(v.value(row));
        continue;
      }
      for (const compare::LayerPick& pick : row.layer_picks) put(v.layer_value(pick));
    }
    py::dict attrs;
    attrs["description"] = v.description;
    attrs["units"] = v.units;
    if (*v.standard_name != '\0') attrs["standard_name"] = v.standard_name;
    if (*v.calendar != '\0') attrs["calendar"] = v.calendar;
    variables.append(
        py::make_tuple(v.name, of_layers ? py::make_tuple("time", "vertical") : py::make_tuple("time"), data, attrs));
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

py::tuple compare_products(const std::string& station, const std::vector<std::string>& correlative,
                           const std::vector<std::string>& given, const std::map<std::string, std::string>& names) {
  const compare::CompareOptions options = options_of(station, correlative, given, names);
  compare::Comparison c;
  {
    py::gil_scoped_release unlocked;
    c = compare::compare_inputs(compare::comparison_inputs(options), options);
  }
  return products_of(c);
}

// The correlative files the comparison reads, in its order, from the files and folders given.
std::vector<py::bytes> correlative_files(const std::vector<std::string>& correlative) {
  compare::CompareOptions options;
  options.correlative = correlative;
  std::vector<py::bytes> files;
  for (const std::string& file : compare::comparison_inputs(options).correlative) files.emplace_back(file);
  return files;
}

// What a part reads gives back, for merge_parts: a status byte (0 the comparison, 1 the failure
// it stopped at), then its bytes. A part that fails does not raise, so that the merge raises the
// failure of the earliest part in file order, as one comparison of all the files would.
constexpr char part_done = 0, part_failed = 1;

py::bytes compare_part(const std::string& station, const std::vector<std::string>& correlative,
                       const std::vector<std::string>& given, const std::map<std::string, std::string>& names,
                       const std::vector<std::string>& files_given) {
  compare::CompareOptions options = options_of(station, correlative, given, names);
  options.part = true;
  options.description = compare::describe_correlatives(files_given, names);
  std::string bytes;
  {
    py::gil_scoped_release unlocked;
    try {
      bytes =
          part_done + compare::comparison_bytes(compare::compare_inputs(compare::comparison_inputs(options), options));
    } catch (const IoError& e) {
      compare::WireWriter w;
      w.put(std::string(e.what()));
      w.put(static_cast<std::int32_t>(e.error_number()));
      w.put(e.file());
      bytes = part_failed + w.bytes();
    }
  }
  return py::bytes(bytes);
}

py::tuple merge_parts(const std::vector<std::string>& parts) {
  std::vector<compare::Comparison> comparisons;
  std::vector<std::string> names;
  for (const std::string& part : parts) {
    const std::string_view bytes = std::string_view(part).substr(part.empty() ? 0 : 1);
    if (!part.empty() && part[0] == part_failed) {
      compare::WireReader r(bytes);
      const std::string message = r.text();
      const auto error = r.get<std::int32_t>();
      throw IoError(message, error, r.text());
    }
    if (part.empty() || part[0] != part_done) throw std::runtime_error("not a part of a comparison");
    comparisons.push_back(compare::comparison_of(bytes));
    names.push_back("part " + std::to_string(names.size() + 1));
  }
  const compare::Comparison merged = compare::merge_comparisons(comparisons, names);
  if (merged.rows.empty()) throw IoError(compare::no_pair_message(merged));
  return products_of(merged);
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
    } catch (const UsageError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
  m.def("compare", &compare_products);
  // The keywords' options checked as a comparison would check them, before its Datasets are written.
  m.def("check", [](const std::vector<std::string>& given) { options_of("", {}, given, {}); });
  m.def("correlative_files", &correlative_files);
  m.def("compare_part", &compare_part);
  m.def("merge", &merge_parts);
}
