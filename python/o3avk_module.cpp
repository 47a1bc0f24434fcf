// The Python module o3avk: a station's tables read once, measurements from numpy arrays
// evaluated on the run's threads, the product's Dataset, and the tool's whole run. Every value
// comes from the library the tool is built from; this file only converts between Python and it.

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "evaluate/fast_evaluation.hpp"
#include "files/errors.hpp"
#include "input/run_inputs.hpp"
#include "input/run_settings.hpp"
#include "output/commit_journal.hpp"
#include "output/signals.hpp"
#include "product/product_fields.hpp"
#include "run/array_evaluation.hpp"
#include "run/measurement_loop.hpp"
#include "run/run.hpp"
#include "tables/nodes.hpp"
#include "version/version.hpp"

namespace py = pybind11;
using namespace o3avk;

namespace {

constexpr std::size_t n_layers = tables::n_layers;

// The module's exception types and the Evaluation named tuple, made when it is imported and
// kept for the life of the interpreter.
struct ModuleTypes {
  py::handle error, settings_refused, input_error, output_error, evaluation;
  py::handle numpy, masked_array, nomask, float64;
};
ModuleTypes types;

std::string version_string() {
  std::string text = version::version_text();  // "o3avk <version>\n"
  return text.substr(text.find(' ') + 1, text.size() - text.find(' ') - 2);
}

// A text argument as the library takes it. A null byte is refused, as os.open refuses it: the
// system's calls would end the name there, and a run would read or replace another file.
std::string text_of(const char* name, std::string text) {
  if (text.find('\0') != std::string::npos) throw py::value_error(std::string(name) + ": embedded null byte");
  return text;
}

// A str, bytes or os.PathLike argument.
// A file name as the system takes it: os.fsencode's bytes (a name os.listdir gave back with
// surrogate escapes is its bytes again); one that cannot be encoded is a ValueError naming the
// argument.
std::filesystem::path path_of(const char* name, const py::object& path) {
  py::object encoded;
  try {
    encoded = py::module_::import("os").attr("fsencode")(path);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_UnicodeError)) throw;
    throw py::value_error(std::string(name) + ": the name cannot be encoded as a file name (" +
                          py::str(e.value()).cast<std::string>() + ")");
  }
  return text_of(name, encoded.cast<std::string>());
}

// A file name as Python shows it: os.fsdecode's text, bytes that are no UTF-8 as surrogate
// escapes.
py::object path_text(const std::filesystem::path& path) {
  return py::module_::import("os").attr("fsdecode")(py::bytes(path.string()));
}

site::MarkerRules markers_of(bool legacy) { return legacy ? site::MarkerRules::legacy : site::MarkerRules::mended; }

// How a station's inputs are read from `folder`: with the digests a Dataset records.
input::ReadOptions read_options(const char* name, const py::object& folder, bool legacy_markers) {
  input::ReadOptions options;
  options.directory = path_of(name, folder);
  options.choices.markers = markers_of(legacy_markers);
  options.digests = true;
  return options;
}

std::string type_name(py::handle x) {
  const py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(x.ptr()));
  const std::string module = py::str(type.attr("__module__")), name = py::str(type.attr("__qualname__"));
  return module == "builtins" ? name : module + "." + name;
}

// A positive number of threads, or None for every processor: a float is refused rather than
// rounded, and a bool, which Python counts an int, rather than taken as one thread or none.
unsigned threads_of(const py::object& threads) {
  if (threads.is_none()) return 0;
  if (PyBool_Check(threads.ptr()) || PyIndex_Check(threads.ptr()) == 0)
    throw py::type_error("threads must be a positive integer or None, not " + type_name(threads));
  const py::int_ n = py::reinterpret_steal<py::int_>(PyNumber_Index(threads.ptr()));
  if (!n) throw py::error_already_set();
  int overflow = 0;
  const long long count = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
  if (overflow < 0 || (overflow == 0 && count < 1))
    throw py::value_error("threads must be a positive integer (or None: every processor the process may use), not " +
                          py::repr(n).cast<std::string>());
  if (overflow > 0 || count > static_cast<long long>(UINT_MAX))
    throw py::value_error("threads must be at most " + std::to_string(UINT_MAX) + ", not " +
                          py::repr(n).cast<std::string>());
  return static_cast<unsigned>(count);
}

void warn(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings)
    if (!w.empty() && PyErr_WarnEx(PyExc_UserWarning, ("o3avk: " + w).c_str(), 2) != 0) throw py::error_already_set();
}

// One of the measurements' inputs as given: an array of integers or floating-point numbers of
// its own shape, and the mask of a masked array where an entry is masked.
struct Argument {
  py::array values;              // as given until the broadcast is known to fit in memory, then float64
  py::object mask = py::none();  // or a bool array of the values' shape
};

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

// An array's strides along each axis of the broadcast shape (a scalar's shape is one axis of 1
// for the evaluation, which takes no 0-d shape).
run::Strides broadcast_strides(const py::array& a, const std::vector<py::ssize_t>& shape) {
  const std::size_t ndim = std::max<std::size_t>(shape.size(), 1), k = static_cast<std::size_t>(a.ndim());
  run::Strides strides(ndim, 0);
  for (std::size_t j = 0; j < k; ++j)
    if (a.shape(static_cast<py::ssize_t>(j)) != 1) strides[ndim - k + j] = a.strides(static_cast<py::ssize_t>(j));
  return strides;
}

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

// What Station.evaluate gives of each measurement: its kernel, its profile in the run's unit and
// the albedo it used.
std::vector<const product::ProductVariable*> evaluation_variables(evaluate::ProfileUnit unit) {
  const product::ProductValue profile =
      unit == evaluate::ProfileUnit::vmr ? product::ProductValue::prof_vmr : product::ProductValue::prof_nd;
  return {&product::product_variable(unit, product::ProductValue::avk), &product::product_variable(unit, profile),
          &product::product_variable(unit, product::ProductValue::albedo)};
}

// The bytes that arrays of these variables take for each measurement.
std::size_t bytes_of(const std::vector<const product::ProductVariable*>& variables) {
  std::size_t bytes = 0;
  for (const product::ProductVariable* v : variables) bytes += v->values_per_measurement() * sizeof(double);
  return bytes;
}

// What a Dataset takes for each measurement: its datetime and its places, then every variable of
// each measurement the product holds, a whole number's once more as a 32-bit integer.
std::size_t dataset_bytes(evaluate::ProfileUnit unit) {
  std::size_t bytes = sizeof(double) + 2 * sizeof(std::uint32_t);
  for (const product::ProductVariable& v : product::product_variables(unit))
    if (v.per_measurement())
      bytes += v.values_per_measurement() * sizeof(double) +
               (v.type == product::ProductType::whole ? sizeof(std::int32_t) : 0);
  return bytes;
}

// What a product says of the station besides the settings, from the arguments site_name and
// site_altitude (None: not given); a ValueError with the tool's words for one it refuses.
product::Station station_of(const py::object& name, const py::object& altitude) {
  product::Station station;
  if (!name.is_none()) {
    if (!py::isinstance<py::str>(name))
      throw py::type_error("site_name must be a str or None, not " + py::repr(py::type::of(name)).cast<std::string>());
    station.name = text_of("site_name", name.cast<std::string>());
    const std::string problem = product::station_name_problem(station.name);
    if (!problem.empty()) throw py::value_error("site_name: " + problem);
  }
  if (!altitude.is_none()) {
    const std::string not_a_number = "site_altitude must be a real number of metres or None, not " +
                                     py::repr(py::type::of(altitude)).cast<std::string>();
    if (py::isinstance<py::bool_>(altitude)) throw py::type_error(not_a_number);
    try {
      station.altitude = altitude.cast<double>();
    } catch (const py::cast_error&) {
      throw py::type_error(not_a_number);
    }
    const std::string problem =
        product::station_altitude_problem(station.altitude, py::repr(altitude).cast<std::string>());
    if (!problem.empty()) throw py::value_error("site_altitude: " + problem);
  }
  return station;
}

// The fixed scattering altitude in km from the argument scattering_altitude (None: the table's,
// NaN), with the tool's words for one it refuses; the station's altitude goes with it into the
// choices, where the product places the air masses from.
void place_air_masses(input::ReadOptions& options, const py::object& scattering, const product::Station& station) {
  options.choices.station_altitude = product::station_altitude_km(station);
  if (scattering.is_none()) return;
  const std::string not_a_number = "scattering_altitude must be a real number of km or None, not " +
                                   py::repr(py::type::of(scattering)).cast<std::string>();
  if (py::isinstance<py::bool_>(scattering)) throw py::type_error(not_a_number);
  try {
    options.choices.scattering_altitude = scattering.cast<double>();
  } catch (const py::cast_error&) {
    throw py::type_error(not_a_number);
  }
  const std::string problem = product::scattering_altitude_problem(
      options.choices.scattering_altitude, py::repr(scattering).cast<std::string>(), station.altitude);
  if (!problem.empty()) throw py::value_error("scattering_altitude: " + problem);
}

// A station: its settings, the site's tables reduced to it, and the fast evaluation over them.
class Station {
 public:
  Station(input::RunSettings settings, std::vector<input::FileDigest> digests, const input::ReadOptions& options,
          product::Station station)
      : folder_(options.directory),
        settings_(std::move(settings)),
        digests_(std::move(digests)),
        station_(std::move(station)) {
    {
      py::gil_scoped_release unlocked;
      site_ = input::read_site_inputs(settings_, options);
      fast_ = std::make_unique<evaluate::FastEvaluator>(site_.site_tables, site_.constants);
    }
    digests_.insert(digests_.end(), site_.digests.begin(), site_.digests.end());
    warn(site_.warnings);  // what the tables and maps hold that is not data
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  static std::unique_ptr<Station> from_values(const py::object& tables, double latitude, double longitude,
                                              double wavelength, const py::object& albedo, const std::string& unit,
                                              bool legacy_markers, const py::object& site_name,
                                              const py::object& site_altitude, const py::object& scattering) {
    product::Station station = station_of(site_name, site_altitude);
    input::ReadOptions options = read_options("tables", tables, legacy_markers);
    place_air_masses(options, scattering, station);
    input::RunSettings s;
    s.wavelength = wavelength;
    s.site_lat_given = latitude;
    s.site_lon_given = longitude;
    if (py::isinstance<py::str>(albedo)) {
      if (text_of("albedo", albedo.cast<std::string>()) != "maps")
        throw py::value_error("albedo must be \"maps\" or a fixed value from 0 to 1, not " +
                              py::repr(albedo).cast<std::string>());
      s.albedo_mode = input::albedo_mode_maps;
    } else {
      s.albedo_mode = input::albedo_mode_fixed;
      s.ground_albedo = albedo.cast<double>();
    }
    if (text_of("unit", unit) == "vmr")
      s.unit_option = input::unit_option_vmr;
    else if (unit == "molec/cm3")
      s.unit_option = input::unit_option_number_density;
    else
      throw py::value_error("unit must be \"vmr\" or \"molec/cm3\", not \"" + unit + "\"");
    return std::make_unique<Station>(std::move(s), std::vector<input::FileDigest>{}, options, std::move(station));
  }

  static std::unique_ptr<Station> from_folder(const py::object& folder, bool legacy_markers,
                                              const py::object& site_name, const py::object& site_altitude,
                                              const py::object& scattering) {
    product::Station station = station_of(site_name, site_altitude);
    input::ReadOptions options = read_options("path", folder, legacy_markers);
    place_air_masses(options, scattering, station);
    options.settings_name = files::shown_name(options.directory, input::settings_file_name);
    std::string digest;
    input::RunSettings s;
    {
      py::gil_scoped_release unlocked;
      output::conclude_unfinished_commit(options.directory, -1);
      s = input::read_run_settings(options.directory, &digest);
    }
    warn(s.warnings);
    return std::make_unique<Station>(std::move(s), std::vector<input::FileDigest>{{input::settings_file_name, digest}},
                                     options, std::move(station));
  }

  py::object evaluate(const py::object& year, const py::object& day, const py::object& column,
                      const py::object& threads) const {
    const unsigned n_threads = threads_of(threads);
    const std::vector<const product::ProductVariable*> variables = evaluation_variables(site_.constants.unit);
    const Inputs in = inputs_of(year, day, column, bytes_of(variables));
    run::ProductArrays out;
    std::vector<py::array_t<double>> arrays;
    for (const product::ProductVariable* v : variables) {
      std::vector<py::ssize_t> shape = in.shape;
      if (v->values_per_measurement() > 1) shape.push_back(static_cast<py::ssize_t>(v->values_per_measurement()));
      arrays.emplace_back(shape);
      out.columns.push_back({v, arrays.back().mutable_data()});
    }
    run_arrays(in, out, n_threads);
    return types.evaluation(arrays[0], arrays[1], arrays[2]);
  }

  py::object dataset(const py::object& year, const py::object& day, const py::object& column) const {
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
    out.settings = &settings_;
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
    origin.settings = &settings_;
    origin.station = &station_;
    origin.choices = site_.constants.choices;
    for (py::ssize_t i = 0; i < n; ++i) input::note_time(datetime[i], origin.first_datetime, origin.last_datetime);
    origin.digests = &digests_;
    origin.command_line = "o3avk.Station.dataset (Python module)";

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
        const std::string name = v.run_text(station_);
        std::string padded(std::max<std::size_t>(name.size(), 1), '\0');
        padded.replace(0, name.size(), name);
        data = types.numpy.attr("frombuffer")(py::bytes(padded), py::arg("dtype") = "S1");
      } else {
        const std::vector<double> values = v.run_values(settings_, station_);
        std::vector<py::ssize_t> shape;
        if (!v.dimensions.empty()) shape.push_back(static_cast<py::ssize_t>(n_layers));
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

  std::string repr() const {
    const py::object folder = path_text(folder_);
    auto number = [](double x) { return py::repr(py::float_(x)).cast<std::string>(); };
    return "o3avk.Station(" + py::repr(folder).cast<std::string>() + ", latitude=" + number(settings_.site_lat_given) +
           ", longitude=" + number(settings_.site_lon_given) + ", wavelength=" + number(settings_.wavelength) +
           ", albedo=" + py::repr(albedo_setting()).cast<std::string>() +
           ", unit=" + py::repr(py::str(unit_name())).cast<std::string>() +
           ", legacy_markers=" + (legacy_markers() ? "True" : "False") +
           ", site_name=" + py::repr(py::str(station_.name)).cast<std::string>() +
           ", site_altitude=" + number(station_.altitude) + ", scattering_altitude=" +
           (std::isnan(scattering_altitude()) ? std::string("None") : number(scattering_altitude())) + ")";
  }

  const input::RunSettings& settings() const { return settings_; }
  const product::Station& station() const { return station_; }
  std::string folder() const { return folder_.string(); }
  const char* unit_name() const { return site_.constants.unit == evaluate::ProfileUnit::vmr ? "vmr" : "molec/cm3"; }
  bool legacy_markers() const { return site_.constants.choices.markers == site::MarkerRules::legacy; }
  double scattering_altitude() const { return site_.constants.choices.scattering_altitude; }
  py::object albedo_setting() const {
    if (site_.constants.albedo_mode == evaluate::AlbedoMode::maps) return py::str("maps");
    return py::float_(settings_.ground_albedo);
  }

 private:
  // Evaluates without the GIL; between its own share of the measurements the calling thread
  // takes the GIL back for a moment to run the signal handlers, so that Ctrl-C stops a long
  // evaluation at once with the KeyboardInterrupt the handler raised.
  void run_arrays(const Inputs& in, const run::ProductArrays& out, unsigned threads) const {
    const run::MeasurementArrays measurements = measurements_of(in);
    bool finished = false;
    {
      py::gil_scoped_release unlocked;
      finished = run::evaluate_arrays(*fast_, site_.constants, measurements, out, threads, [] {
        const py::gil_scoped_acquire locked;
        return PyErr_CheckSignals() == 0;
      });
    }
    if (!finished) throw py::error_already_set();
  }

  std::filesystem::path folder_;
  input::RunSettings settings_;
  std::vector<input::FileDigest> digests_;  // the settings file (from a folder), then the site's files
  product::Station station_;
  input::SiteInputs site_;
  std::unique_ptr<evaluate::FastEvaluator> fast_;  // over site_.site_tables
};

void run_folder(const py::object& folder, const py::object& netcdf, bool legacy_markers, const py::object& threads,
                const py::object& site_name, const py::object& site_altitude, const py::object& scattering,
                const py::object& wait) {
  run::RunOptions options;
  if (!wait.is_none()) {
    if (!py::isinstance<py::int_>(wait) && !py::isinstance<py::float_>(wait))
      throw py::type_error("wait must be a number of seconds or None");
    options.wait_seconds = wait.cast<double>();
    if (!(options.wait_seconds >= 0) || !std::isfinite(options.wait_seconds))
      throw py::value_error("wait must be a number of seconds, 0 or more");
  }
  options.station = station_of(site_name, site_altitude);
  options.directory = path_of("folder", folder);
  options.choices.markers = markers_of(legacy_markers);
  {
    input::ReadOptions placed;
    place_air_masses(placed, scattering, options.station);
    options.choices.station_altitude = placed.choices.station_altitude;
    options.choices.scattering_altitude = placed.choices.scattering_altitude;
  }
  options.jobs = threads_of(threads);
  std::string call = "o3avk.run(" + py::repr(path_text(options.directory)).cast<std::string>();
  if (!netcdf.is_none()) {
    options.netcdf = path_of("netcdf", netcdf);
    call += ", netcdf=" + py::repr(path_text(options.netcdf)).cast<std::string>();
  }
  if (legacy_markers) call += ", legacy_markers=True";
  if (!site_name.is_none()) call += ", site_name=" + py::repr(site_name).cast<std::string>();
  if (!site_altitude.is_none()) call += ", site_altitude=" + py::repr(site_altitude).cast<std::string>();
  if (!scattering.is_none()) call += ", scattering_altitude=" + py::repr(scattering).cast<std::string>();
  options.command_line = call + ") (Python module)";
  // Ctrl-C between pieces of the work ends the run there: its temporaries go, the earlier
  // outputs stay, and the KeyboardInterrupt the handler raised follows.
  options.interrupted = [] {
    const py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
  };
  bool interrupted = false;
  {
    py::gil_scoped_release unlocked;
    const output::TerminationHandled terminations;
    try {
      run::run(options);
    } catch (const run::Interrupted&) {
      interrupted = true;
    }
  }
  if (interrupted) throw py::error_already_set();
}

// Whether `object` is an xarray Dataset (without importing xarray for a path).
bool is_dataset(const py::object& object) {
  const py::module_ sys = py::module_::import("sys");
  if (!sys.attr("modules").contains("xarray")) return false;
  return py::isinstance(object, sys.attr("modules")["xarray"].attr("Dataset"));
}

// Datasets given for files: each written to a netCDF file (netCDF-3, which HARP imports, times as
// days since 2000-01-01, as HARP's conventions have them) in a folder of its own that goes with
// this object; the comparison names each as `shown`.
class DatasetFiles {
 public:
  std::string add(const py::object& dataset, const std::string& shown) {
    if (folder_.is_none())
      folder_ = py::module_::import("tempfile").attr("TemporaryDirectory")(py::arg("prefix") = "o3avk-");
    const std::string path =
        folder_.attr("name").cast<std::string>() + "/dataset_" + std::to_string(names_.size()) + ".nc";
    // xarray writes a variable named in another's "bounds" without its units, as the CF
    // conventions let bounds inherit them; HARP reads each variable's own. A shallow copy without
    // the references keeps them, and leaves the caller's Dataset as it was.
    const py::object copy = dataset.attr("copy")(py::arg("deep") = false);
    for (const auto variable : copy.attr("variables").attr("values")()) {
      for (const char* where : {"attrs", "encoding"}) {
        const py::dict held = variable.attr(where).attr("copy")();
        if (held.contains("bounds")) {
          held.attr("pop")("bounds");
          variable.attr(where) = held;
        }
      }
    }
    py::dict encoding;
    for (const auto item : copy.attr("variables").attr("items")()) {
      const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
      if (pair[1].attr("dtype").attr("kind").cast<std::string>() == "M") {
        py::dict e;
        e["units"] = "days since 2000-01-01";
        e["calendar"] = "proleptic_gregorian";
        e["dtype"] = "float64";
        encoding[pair[0]] = e;
      }
    }
    copy.attr("to_netcdf")(path, py::arg("format") = "NETCDF3_64BIT", py::arg("encoding") = encoding);
    names_[path] = shown;
    return path;
  }
  const std::map<std::string, std::string>& names() const { return names_; }
  ~DatasetFiles() {
    if (!folder_.is_none()) {
      try {
        folder_.attr("cleanup")();
      } catch (py::error_already_set&) {
      }
    }
  }

 private:
  py::object folder_ = py::none();
  std::map<std::string, std::string> names_;
};

// The comparison with a satellite or a model, as o3avk-compare makes it, as a Dataset. The
// comparison itself is a module of its own (_o3avk_compare, beside this one, where HARP's C
// library was found), so that importing o3avk never loads HARP and the forty libraries it needs.
// The comparison on a dask.distributed client's workers: the correlative files in groups of
// consecutive files, each group compared on a worker as a part (o3avk._compare_part), the parts
// merged in the files' order as o3avk-compare --merge merges them.
py::object compare_on(const py::object& client, const py::module_& comparison, const py::bytes& station,
                      const py::list& paths, double hours, double km, const std::string& operations,
                      const std::string& pick, const std::string& location, bool keep_going, const py::dict& names) {
  const py::list files = comparison.attr("correlative_files")(paths);
  std::size_t workers = 1;
  const py::object info = client.attr("scheduler_info")();
  if (py::isinstance<py::dict>(info) && info.contains("workers"))
    workers = std::max<std::size_t>(1, py::len(info["workers"]));
  // A few groups a worker, so that one that meets larger files does not hold the others up.
  const std::size_t count = files.size(), groups = std::max<std::size_t>(1, std::min(count, 4 * workers));
  const py::object part = py::module_::import("o3avk").attr("_compare_part");
  py::list futures;
  for (std::size_t g = 0; g < groups; ++g) {
    py::list group;
    for (std::size_t f = g * count / groups; f < (g + 1) * count / groups; ++f) group.append(files[f]);
    futures.append(client.attr("submit")(part, station, group, hours, km, py::str(operations), py::str(pick),
                                         py::str(location), keep_going, names, paths, py::arg("pure") = false));
  }
  return comparison.attr("merge")(client.attr("gather")(futures));
}

py::object compare_products(const py::object& station, const py::object& correlative, double hours,
                            const py::object& distance, const py::object& filter, const py::object& pick_given,
                            const std::string& location, bool keep_going, const py::object& client) {
  DatasetFiles datasets;
  const std::string station_path =
      is_dataset(station) ? datasets.add(station, "the station Dataset") : path_of("station", station).string();
  std::vector<std::string> correlative_paths;
  auto add_correlative = [&](const py::object& item) {
    correlative_paths.push_back(
        is_dataset(item) ? datasets.add(item, "correlative Dataset " + std::to_string(correlative_paths.size() + 1))
                         : path_of("correlative", item).string());
  };
  if (py::isinstance<py::str>(correlative) || py::isinstance<py::bytes>(correlative) ||
      py::hasattr(correlative, "__fspath__") || is_dataset(correlative)) {
    add_correlative(correlative);
  } else {
    for (const py::handle item : correlative) add_correlative(py::reinterpret_borrow<py::object>(item));
  }
  if (!(hours > 0) || !std::isfinite(hours)) throw py::value_error("time must be a positive number of hours");
  double km = 300.0;
  if (!distance.is_none()) {
    if (py::isinstance<py::bool_>(distance) || py::isinstance<py::str>(distance))
      throw py::type_error("distance must be a number of km or None");
    km = distance.cast<double>();
  }
  if (!(km > 0) || !std::isfinite(km)) throw py::value_error("distance must be a positive number of km");
  const std::string operations = filter.is_none() ? std::string() : text_of("filter", filter.cast<std::string>());
  if (!pick_given.is_none() && !py::isinstance<py::str>(pick_given))
    throw py::type_error("pick must be \"nearest\", \"mean\" or None");
  const std::string pick = pick_given.is_none() ? "nearest" : pick_given.cast<std::string>();
  if (pick != "nearest" && pick != "mean")
    throw py::value_error("pick must be \"nearest\" or \"mean\", not \"" + pick + "\"");
  if (location != "station" && location != "airmass" && location != "footprint" && location != "layers")
    throw py::value_error("location must be \"station\", \"airmass\", \"footprint\" or \"layers\", not \"" + location +
                          "\"");
  // The refusals of o3avk-compare's command line, in the keywords' names.
  if (location == "footprint" && !distance.is_none())
    throw py::value_error(
        "location=\"footprint\" takes the samples inside each footprint, not those within a "
        "distance: distance does not apply");
  if (location == "footprint" && pick == "nearest" && !pick_given.is_none())
    throw py::value_error(
        "location=\"footprint\" takes the mean of the samples inside each footprint: "
        "pick=\"nearest\" does not apply");
  if (location == "layers" && pick == "mean")
    throw py::value_error(
        "location=\"layers\" takes each layer from the sample nearest its air-mass point: "
        "pick=\"mean\" does not apply");
  py::module_ comparison;
  try {
    comparison = py::module_::import("_o3avk_compare");
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    PyErr_SetString(types.error.ptr(),
                    "o3avk.compare is not available here: it comes with o3avk-compare (its own Debian package, "
                    "o3avk-compare; built from source where HARP's C library is found, Debian: libharp-dev)");
    throw py::error_already_set();
  }
  py::list paths;
  for (const std::string& path : correlative_paths) paths.append(py::bytes(path));
  py::dict names;
  for (const auto& [path, shown] : datasets.names()) names[py::bytes(path)] = py::str(shown);
  const py::tuple result =
      client.is_none() ? comparison.attr("compare")(py::bytes(station_path), paths, hours, km, py::str(operations),
                                                    py::str(pick), py::str(location), keep_going, names)
                       : compare_on(client, comparison, py::bytes(station_path), paths, hours, km, operations, pick,
                                    location, keep_going, names);
  std::vector<std::string> warnings;
  for (const py::handle w : result[2]) warnings.push_back(w.cast<std::string>());
  warn(warnings);
  const py::module_ xr = py::module_::import("xarray");
  py::dict variables;
  for (const py::handle v : result[0]) {
    const py::tuple t = py::reinterpret_borrow<py::tuple>(v);
    variables[t[0]] = py::make_tuple(t[1], t[2], t[3]);
  }
  py::dict attrs = result[1].cast<py::dict>();
  attrs["history"] = product::history_entry("o3avk.compare (Python module)");
  return xr.attr("decode_cf")(xr.attr("Dataset")(py::arg("data_vars") = variables, py::arg("attrs") = attrs));
}

// The station's GEOMS file for its network's archive, as o3avk-geoms writes it. The delivery is a
// module of its own (_o3avk_geoms, beside this one, where the HDF5 and HDF4 libraries were
// found), so that importing o3avk never loads them.
py::object geoms_file(const py::object& products, const py::object& out, const py::object& metadata,
                      const py::object& extras, const std::string& version) {
  std::vector<std::string> paths;
  if (py::isinstance<py::str>(products) || py::isinstance<py::bytes>(products) || py::hasattr(products, "__fspath__"))
    paths.push_back(path_of("products", products).string());
  else
    for (const py::handle item : products)
      paths.push_back(path_of("products", py::reinterpret_borrow<py::object>(item)).string());
  if (paths.empty()) throw py::value_error("products: at least one station product is needed");
  if (metadata.is_none()) throw py::value_error("metadata: the station's metadata file is needed");
  const std::string metadata_path = path_of("metadata", metadata).string();
  const std::string extras_path = extras.is_none() ? std::string() : path_of("extras", extras).string();
  const std::string output = path_of("out", out).string();
  if (version != "007" && version != "006" && version != "004")
    throw py::value_error("template must be \"007\", \"006\" or \"004\", not \"" + version + "\"");
  py::module_ delivery;
  try {
    delivery = py::module_::import("_o3avk_geoms");
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    PyErr_SetString(types.error.ptr(),
                    "o3avk.geoms is not available here: it comes with o3avk-geoms (its own Debian package, "
                    "o3avk-geoms; built from source where the HDF5 and HDF4 libraries are found, Debian: "
                    "libhdf5-dev libhdf4-alt-dev)");
    throw py::error_already_set();
  }
  py::list encoded;
  for (const std::string& p : paths) encoded.append(py::bytes(p));
  const py::tuple result = delivery.attr("geoms")(encoded, py::bytes(output), py::bytes(metadata_path),
                                                  py::bytes(extras_path), py::str(version));
  std::vector<std::string> warnings;
  for (const py::handle w : result[1]) warnings.push_back(w.cast<std::string>());
  warn(warnings);
  return path_text(result[0].cast<std::string>());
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

py::array_t<double> run_values(product::ProductValue value, std::vector<py::ssize_t> shape) {
  const std::vector<double> values =
      product::product_variable(evaluate::ProfileUnit::vmr, value).run_values(input::RunSettings{}, product::Station{});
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
    altitude         the layer mid-points in km, 0.5 ... 59.5 (60 values)
    altitude_bounds  the layer edges in km, shape (60, 2)
    Error            the base of the module's exceptions
    SettingsRefused  a setting outside its range (also a ValueError)
    InputError       an input that cannot be read (also an OSError)
    OutputError      an output that cannot be written or replaced, a full disk
                     among the causes (also an OSError)
    __version__      the tool's version
)";

constexpr const char* station_doc =
    R"(Station(tables, latitude, longitude, wavelength, *, albedo="maps", unit="vmr", legacy_markers=False, site_name=None, site_altitude=None, scattering_altitude=None)

The tables and maps of one site at one wavelength, read once.

Reads, from the folder `tables`, the averaging-kernel tables and profile
climatologies of the two latitude bands around the site and the twelve
monthly albedo maps, with the same checks and messages as the o3avk tool.

Parameters
    tables          folder holding o3_avk_lat_NN.dat, o3_prof_lat_NN.dat and
                    albedo_MM_494nm.dat (str or os.PathLike)
    latitude        site latitude, degrees north, -90 ... 90
    longitude       site longitude, degrees east; any value, brought into
                    -180 ... 180 by whole turns (348.1 is 11.9 W)
    wavelength      nm, 440 ... 580
    albedo          "maps": the site's albedo of the monthly maps (albedo
                    mode 1); a number in 0 ... 1: that fixed ground albedo
                    (albedo mode 2)
    unit            the profile's unit: "vmr" (volume mixing ratio) or
                    "molec/cm3" (number density)
    legacy_markers  compute as earlier tools did (the tool's --legacy-markers):
                    missing rows and marker values interpolated as numbers,
                    the maps read at the tables' latitude, the longitude
                    clamped without whole turns
    site_name       the station's name its Datasets record (the tool's
                    --site-name; None: "unknown")
    site_altitude   the station's altitude above sea level in m, -500 ...
                    9000 (the tool's --site-altitude; None: NaN), where the
                    air masses' light paths end (0 m where NaN)
    scattering_altitude
                    the altitude in km, 0 ... 80 and at least 0.5 km above
                    the station, at which the Datasets' air masses take
                    sunlight to be scattered into the zenith (the tool's
                    --scattering-altitude; None: the single-scattering
                    table's at the wavelength and each zenith angle)

Raises
    SettingsRefused  a setting outside its range: the message is the tool's
                     line (" !! PLEASE CHOOSE LATITUDE ..."), .detail names
                     the setting and the value
    InputError       a table or map that is missing or cannot be read, with
                     the tool's message naming the file and line
    ValueError       an albedo, unit, site_name, site_altitude or
                     scattering_altitude the module does not take, or a null byte in tables, albedo, unit or
                     site_name

Station.from_folder(path) reads the same from a station folder's settings
file (input_file_o3_avk.dat) instead.

A station can be evaluated from several Python threads at once; each
evaluation releases the GIL.
)";

constexpr const char* evaluate_doc =
    R"(evaluate(year, day, column, *, threads=None) -> Evaluation(kernel, profile, albedo)

Evaluates measurements: their years, days of the year (fractions allowed;
day 1.0 is 1 January 00:00 UT) and ozone columns in DU.

The three are real numbers: ints and floats, or numpy arrays (or lists) of
any integer or floating dtype, taken at their float64 values. Anything else
raises a TypeError naming the argument: strings, bytes, bools (a day of True
is a slip, not a measurement), complex numbers, datetimes and timedeltas
(numpy's or Python's), object arrays and other objects. They broadcast
together as numpy broadcasts them, to a shape S, and are read in place by
their strides, views and broadcasts included: no input is copied to the
shape S. A shape whose results would not fit in the machine's memory raises
MemoryError at once, before anything is copied or allocated.

The result is a named tuple of new float64 arrays:
    kernel   shape S + (60,): the column averaging kernel of each measurement,
             the layers 0.5 ... 59.5 km (o3avk.altitude) along the last axis
    profile  shape S + (60,): the climatology's ozone profile that belongs to
             the kernel, in the station's unit
    albedo   shape S: the ground albedo each measurement used
A layer without a value is NaN (never -90000): its column lies outside the
usable table nodes, the day has no value at a marked month (polar night), or
the day is not a number. A masked entry of a numpy masked array is a
measurement without a value: kernel, profile and albedo are NaN for every
measurement it broadcasts to, whatever value lies under the mask. The values
are those of the tool's netCDF product, bit for bit.

threads: how many threads evaluate at most, a positive integer (None: every
processor the process may use), and never more than those processors;
another type raises TypeError, a number below 1 ValueError. The GIL is
released meanwhile; Ctrl-C stops the evaluation within a few hundredths of a
second with KeyboardInterrupt.
)";

constexpr const char* dataset_doc = R"(dataset(year, day, column) -> xarray.Dataset

The measurements as the tool's netCDF product holds them: the same
variables, dimensions, units, descriptions and global attributes (HARP-1.0
and CF-1.8 conventions). The inputs are taken, refused and broadcast as by
evaluate, and flattened (C order); the records follow along the dimension
"time" in time order, list_index giving each one's place in the flattened
inputs. A layer without a value is NaN. A measurement without a time (a year
or day that is not a number or masked, a masked column, or a time outside
the years 1 ... 9999) is left out, as the product leaves it out, and a
UserWarning says how many; so does one for measurements at the same instant,
which the time coordinate puts 1 ms apart. location_name and sensor_altitude
are the station's site_name and site_altitude.

The history names this method instead of a command line; input_files_sha256
lists the files the station read (no measurement list); a station made from
values has settings_measurement_file "" and settings_progress_option 0.
xarray is imported when this method is first called.
)";

constexpr const char* from_folder_doc =
    R"(Station.from_folder(path, legacy_markers=False, *, site_name=None, site_altitude=None, scattering_altitude=None) -> Station

A station from a station folder: the settings file input_file_o3_avk.dat
(wavelength, latitude, longitude, albedo mode and value, unit), the tables
and maps beside it. The measurement file it names is not read. A setting
followed on its line by more numbers gives a UserWarning, as the tool warns;
one written with a decimal comma (78,9) is refused as SettingsRefused, and
refusals and failures raise as Station does, naming the settings file and
its line.
)";

constexpr const char* run_doc =
    R"(run(folder, *, netcdf=None, legacy_markers=False, threads=None, site_name=None, site_altitude=None, scattering_altitude=None, wait=None)

The tool's whole run in the station folder `folder`, in this process: reads
every input, evaluates every measurement of the list and writes
o3_avk_output.dat and o3_prof_output.dat, with `netcdf` (a file name
relative to the folder) also the netCDF product. The outputs are replaced
together or not at all, exactly as the tool replaces them; a netcdf name
for a file that this process has open (a Dataset opened on it and not yet
closed) is refused with OutputError, as the tool refuses its standard
output. Warnings and the
progress echo go to the process's standard error and standard output, as
the tool writes them.

threads: as for Station.evaluate, a positive integer or None (the tool's
--jobs). site_name and site_altitude: the station's name and altitude the
product records, as for Station (the tool's --site-name and --site-altitude);
scattering_altitude as for Station (the tool's --scattering-altitude).
wait: where another run holds the folder's lock, at most this many seconds
to wait for it before OutputError (the tool's --wait); None waits as long as
it takes. A process forked during a run does not hold the lock.

Raises SettingsRefused, InputError or OutputError (whatever fails while an
output is written or replaced, a full disk too) with the tool's messages,
where the tool exits with status 2 or 1 (InputError and OutputError are
OSErrors: FileNotFoundError, PermissionError and the like where they apply),
and ValueError with the tool's message for a netcdf name of a file the run
reads or writes (the tool's status 2); the earlier outputs then stay as they
were. A folder or netcdf name that holds a null byte, or that os.fsencode
cannot encode, raises ValueError before anything is read or written. The GIL
is released during the run; Ctrl-C ends it within a few hundredths of a
second with KeyboardInterrupt, the earlier outputs as they were and the
temporaries removed, and so does SIGTERM or SIGHUP left at its default.
)";

constexpr const char* compare_doc =
    R"(compare(station, correlative, *, time=12, distance=None, filter=None, pick=None, location="station", keep_going=False, client=None) -> xarray.Dataset

The station against a satellite or a model through its kernels, as
o3avk-compare makes it: one record along "time" per station measurement with
a kernel that has a correlative sample within `time` hours and `distance` km
(None: 300; the nearest in distance, then in time, or with pick="mean" the
mean over all of them; pick None: "nearest"), the correlative profile brought
to the kernel's layers and smoothed (sum A x + sum (1 - A) xa). The variables
are those of o3avk-compare's product (station_column, smoothed_column,
unsmoothed_column, difference, difference_percent in DU and %, ...).

location: where a record's samples are looked for, as o3avk-compare's
--location: "station" (within the distance of the station), "airmass"
(within the distance of the centre of the air mass the measurement saw),
"footprint" (the mean of all inside its footprint, as HARP's point-in-area
finds them; no distance, no pick="nearest") or "layers" (each layer from the
sample nearest its own air-mass point, within the distance; no pick="mean").
All but "station" need a station product that holds the air masses.

station: a station product of the tool (or a folder of them), or an xarray
Dataset of one; correlative: a file HARP imports, a folder, an xarray Dataset
in HARP's conventions, or a list of them; filter: HARP operations applied to
each correlative file as it is read (e.g. "validity == 0"). The summary's
figures are the Dataset's attributes, and its text attrs["summary"]. What it
assumes of a file (dry air, sea level) is a UserWarning, one for all the files
it holds for. A file that cannot be read, or no pair at all, raises
InputError with the program's message; with keep_going=True such a file is
skipped with a UserWarning instead. Needs the comparison built with HARP's C library (Debian:
libharp-dev); otherwise o3avk.Error says so.

client: a dask.distributed Client, whose workers then compare groups of
consecutive correlative files (a few groups a worker, each worker importing
o3avk and reading the files by the paths given, so that they must see them
as this process does), merged in the files' order as o3avk-compare --merge
merges parts: the same Dataset, bit for bit with pick="nearest", to 1e-12
relative with pick="mean" where a station record meets samples of two
groups; the same warnings and the same failure, that of the first file in
order. Without a client, in this process (dask is then never imported).
)";

constexpr const char* geoms_doc =
    R"(geoms(products, out, *, metadata, extras=None, template="007") -> str

The station's delivery file for its network's archive, as o3avk-geoms writes
it: a GEOMS file of the template GEOMS-TE-UVVIS-DOAS-ZENITH-GAS of the
records with a kernel of the station products, in time order (007 in HDF5,
006 and 004 in HDF4), which HARP reads back. Returns the name of the file
written: `out`, or where `out` is a folder, the template's name in it.

products: a station product of the tool (or a list of them, a year as one
file a month, say); metadata: the station's global attributes, one
"ATTRIBUTE = value" a line; extras: a CSV table keyed by list_index with the
column's uncertainties (DU), the air mass factor, start and stop, cloud
conditions and a profile file; template: "007", "006" or "004". The file is
written under a temporary name and renamed into place, only over an earlier
file of its format, an empty file or nothing. What the program warns of is a
UserWarning. Refused metadata, and an output that is an input, raise
ValueError with the program's message; an input that cannot be read (or
whose extras name no record) InputError, an output that cannot be written
OutputError; nothing is written then. Needs o3avk-geoms built with the HDF5
and HDF4 libraries (Debian: libhdf5-dev libhdf4-alt-dev); otherwise
o3avk.Error says so.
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

  m.attr("altitude") = run_values(product::ProductValue::altitude, {static_cast<py::ssize_t>(n_layers)});
  m.attr("altitude_bounds") =
      run_values(product::ProductValue::altitude_bounds, {static_cast<py::ssize_t>(n_layers), 2});

  py::class_<Station>(m, "Station", station_doc)
      .def(py::init(&Station::from_values), py::arg("tables"), py::arg("latitude"), py::arg("longitude"),
           py::arg("wavelength"), py::kw_only(), py::arg("albedo") = "maps", py::arg("unit") = "vmr",
           py::arg("legacy_markers") = false, py::arg("site_name") = py::none(), py::arg("site_altitude") = py::none(),
           py::arg("scattering_altitude") = py::none(), "Reads the site's tables and maps; see help(o3avk.Station).")
      .def_static("from_folder", &Station::from_folder, py::arg("path"), py::arg("legacy_markers") = false,
                  py::kw_only(), py::arg("site_name") = py::none(), py::arg("site_altitude") = py::none(),
                  py::arg("scattering_altitude") = py::none(), from_folder_doc)
      .def("evaluate", &Station::evaluate, py::arg("year"), py::arg("day"), py::arg("column"), py::kw_only(),
           py::arg("threads") = py::none(), evaluate_doc)
      .def("dataset", &Station::dataset, py::arg("year"), py::arg("day"), py::arg("column"), dataset_doc)
      .def_property_readonly("tables", &Station::folder, "The folder the tables and maps were read from.")
      .def_property_readonly(
          "latitude", [](const Station& s) { return s.settings().site_lat_given; },
          "Site latitude as given, degrees north.")
      .def_property_readonly(
          "longitude", [](const Station& s) { return s.settings().site_lon_given; },
          "Site longitude as given, degrees east.")
      .def_property_readonly(
          "wavelength", [](const Station& s) { return s.settings().wavelength; }, "Wavelength, nm.")
      .def_property_readonly("albedo", &Station::albedo_setting, "\"maps\" or the fixed ground albedo.")
      .def_property_readonly(
          "unit", [](const Station& s) { return s.unit_name(); }, "The profile's unit: \"vmr\" or \"molec/cm3\".")
      .def_property_readonly("legacy_markers", &Station::legacy_markers, "Whether the legacy marker rules apply.")
      .def_property_readonly(
          "site_name", [](const Station& s) { return s.station().name; },
          "The station's name the Dataset records (\"unknown\" where none was given).")
      .def_property_readonly(
          "site_altitude", [](const Station& s) { return s.station().altitude; },
          "The station's altitude above sea level in m the Dataset records (NaN where none was given).")
      .def_property_readonly(
          "scattering_altitude",
          [](const Station& s) -> py::object {
            if (std::isnan(s.scattering_altitude())) return py::none();
            return py::float_(s.scattering_altitude());
          },
          "The fixed scattering altitude in km the Datasets' air masses take (None: the single-scattering table's).")
      .def("__repr__", &Station::repr);

  m.def("compare", &compare_products, py::arg("station"), py::arg("correlative"), py::kw_only(), py::arg("time") = 12.0,
        py::arg("distance") = py::none(), py::arg("filter") = py::none(), py::arg("pick") = py::none(),
        py::arg("location") = "station", py::arg("keep_going") = false, py::arg("client") = py::none(), compare_doc);
  // What a client's worker runs on its group of files: a function of the module's own, so that it
  // goes to the workers by its name, o3avk._compare_part.
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  scope["__name__"] = "o3avk";
  py::exec(R"(
def _compare_part(*arguments):
    """A group of o3avk.compare's correlative files compared on a client's worker: what the merge needs."""
    import _o3avk_compare
    return _o3avk_compare.compare_part(*arguments)
)",
           scope);
  m.attr("_compare_part") = scope["_compare_part"];
  m.def("geoms", &geoms_file, py::arg("products"), py::arg("out"), py::kw_only(), py::arg("metadata") = py::none(),
        py::arg("extras") = py::none(), py::arg("template") = "007", geoms_doc);
  m.def("run", &run_folder, py::arg("folder"), py::kw_only(), py::arg("netcdf") = py::none(),
        py::arg("legacy_markers") = false, py::arg("threads") = py::none(), py::arg("site_name") = py::none(),
        py::arg("site_altitude") = py::none(), py::arg("scattering_altitude") = py::none(),
        py::arg("wait") = py::none(), run_doc);
}
