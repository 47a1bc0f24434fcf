// The Python module o3avk: a station's tables read once, measurements from numpy arrays
// evaluated on the run's threads, the product's Dataset, and the tool's whole run. Every value
// comes from the library the tool is built from; this file only converts between Python and it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "driver/array_evaluation.hpp"
#include "driver/command_line.hpp"
#include "driver/product_fields.hpp"
#include "driver/run.hpp"
#include "driver/run_inputs.hpp"
#include "driver/run_settings.hpp"
#include "evaluate/fast_evaluation.hpp"
#include "tables/nodes.hpp"
#include "textio/errors.hpp"

namespace py = pybind11;
using namespace o3avk;

namespace {

constexpr std::size_t n_layers = tables::n_layers;

// The module's exception types and the Evaluation named tuple, made when it is imported and
// kept for the life of the interpreter.
struct ModuleTypes {
  py::handle error, settings_refused, input_error, evaluation;
};
ModuleTypes types;

std::string version() {
  std::string text = driver::version_text();  // "o3avk 1.0.0\n"
  return text.substr(text.find(' ') + 1, text.size() - text.find(' ') - 2);
}

std::filesystem::path path_of(const py::object& path) {
  return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

evaluate::MarkerRules markers_of(bool legacy) {
  return legacy ? evaluate::MarkerRules::legacy : evaluate::MarkerRules::mended;
}

unsigned threads_of(const py::object& threads) {
  if (threads.is_none()) return 0;
  const long n = threads.cast<long>();
  if (n < 1) throw py::value_error("threads must be at least 1 (or None: every processor the process may use)");
  return static_cast<unsigned>(n);
}

void warn(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings)
    if (PyErr_WarnEx(PyExc_UserWarning, ("o3avk: " + w).c_str(), 2) != 0) throw py::error_already_set();
}

// A station: its settings, the site's tables reduced to it, and the fast evaluation over them.
class Station {
 public:
  Station(std::filesystem::path folder, driver::RunSettings settings, std::vector<driver::FileDigest> digests,
          const driver::SiteReadOptions& options)
      : folder_(std::move(folder)), settings_(std::move(settings)), digests_(std::move(digests)) {
    {
      py::gil_scoped_release unlocked;
      site_ = driver::read_site_inputs(settings_, options);
      fast_ = std::make_unique<evaluate::FastEvaluator>(site_.site_tables, site_.constants);
    }
    digests_.insert(digests_.end(), site_.digests.begin(), site_.digests.end());
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  static std::unique_ptr<Station> from_values(const py::object& tables, double latitude, double longitude,
                                              double wavelength, const py::object& albedo, const std::string& unit,
                                              bool legacy_markers) {
    driver::RunSettings s;
    s.wavelength = wavelength;
    s.site_lat_given = latitude;
    s.site_lon_given = longitude;
    if (py::isinstance<py::str>(albedo)) {
      if (albedo.cast<std::string>() != "maps")
        throw py::value_error("albedo must be \"maps\" or a fixed value from 0 to 1, not " +
                              py::repr(albedo).cast<std::string>());
      s.albedo_mode = 1;
    } else {
      s.albedo_mode = 2;
      s.ground_albedo = albedo.cast<double>();
    }
    if (unit == "vmr") s.unit_option = 0;
    else if (unit == "molec/cm3") s.unit_option = 1;
    else throw py::value_error("unit must be \"vmr\" or \"molec/cm3\", not \"" + unit + "\"");
    driver::SiteReadOptions options;
    options.directory = path_of(tables);
    options.markers = markers_of(legacy_markers);
    options.digests = true;
    return std::make_unique<Station>(options.directory, std::move(s), std::vector<driver::FileDigest>{}, options);
  }

  static std::unique_ptr<Station> from_folder(const py::object& folder, bool legacy_markers) {
    driver::SiteReadOptions options;
    options.directory = path_of(folder);
    options.markers = markers_of(legacy_markers);
    options.digests = true;
    options.settings_name = driver::shown_name(options.directory, driver::settings_file_name);
    std::string digest;
    driver::RunSettings s;
    {
      py::gil_scoped_release unlocked;
      s = driver::read_run_settings(options.directory, &digest);
    }
    warn(s.warnings);
    return std::make_unique<Station>(options.directory, std::move(s),
                                     std::vector<driver::FileDigest>{{driver::settings_file_name, digest}}, options);
  }

  // The measurements broadcast together, each a contiguous float64 array of the common shape.
  struct Inputs {
    py::array_t<double> year, day, column;
    std::vector<py::ssize_t> shape;
    std::size_t count = 0;
  };
  static Inputs broadcast(const py::object& year, const py::object& day, const py::object& column) {
    const py::module_ np = py::module_::import("numpy");
    const py::object f64 = np.attr("float64");
    const py::tuple b = np.attr("broadcast_arrays")(np.attr("asarray")(year, f64), np.attr("asarray")(day, f64),
                                                    np.attr("asarray")(column, f64));
    // asarray keeps a 0-d array 0-d, where ascontiguousarray would make it 1-d.
    auto contiguous = [&](py::handle a) {
      return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
          np.attr("asarray")(a, py::arg("dtype") = f64, py::arg("order") = "C"));
    };
    Inputs in{contiguous(b[0]), contiguous(b[1]), contiguous(b[2]), {}, 0};
    in.shape.assign(in.day.shape(), in.day.shape() + in.day.ndim());
    in.count = static_cast<std::size_t>(in.day.size());
    return in;
  }

  py::object evaluate(const py::object& year, const py::object& day, const py::object& column,
                      const py::object& threads) const {
    const unsigned n_threads = threads_of(threads);
    const Inputs in = broadcast(year, day, column);
    std::vector<py::ssize_t> layer_shape = in.shape;
    layer_shape.push_back(static_cast<py::ssize_t>(n_layers));
    py::array_t<double> kernel(layer_shape), profile(layer_shape), albedo(in.shape);
    run_arrays(in, kernel.mutable_data(), profile.mutable_data(), albedo.mutable_data(), nullptr, n_threads);
    return types.evaluation(kernel, profile, albedo);
  }

  py::object dataset(const py::object& year, const py::object& day, const py::object& column) const {
    const py::module_ xr = py::module_::import("xarray");
    Inputs in = broadcast(year, day, column);
    const auto n = static_cast<py::ssize_t>(in.count);
    const auto layers = static_cast<py::ssize_t>(n_layers);
    py::array_t<double> kernel({n, layers}), profile({n, layers}), albedo(n), datetime(n);
    run_arrays(in, kernel.mutable_data(), profile.mutable_data(), albedo.mutable_data(), datetime.mutable_data(), 0);

    driver::ProductOrigin origin;
    origin.settings = &settings_;
    origin.markers = site_.constants.markers;
    const double* t = datetime.data();
    for (py::ssize_t i = 0; i < n; ++i) driver::note_time(t[i], origin.first_datetime, origin.last_datetime);
    origin.digests = &digests_;
    origin.command_line = "o3avk.Station.dataset (Python module)";

    py::dict variables;
    for (const driver::ProductVariable& v : driver::product_variables(settings_.unit_option)) {
      py::object data;
      switch (v.value) {
        case driver::ProductValue::datetime: data = datetime; break;
        case driver::ProductValue::day: data = in.day.reshape({n}).attr("copy")(); break;
        case driver::ProductValue::year: data = in.year.reshape({n}).attr("copy")(); break;
        case driver::ProductValue::column: data = in.column.reshape({n}).attr("copy")(); break;
        case driver::ProductValue::avk: data = kernel; break;
        case driver::ProductValue::prof: data = profile; break;
        case driver::ProductValue::albedo: data = albedo; break;
        default: {
          const std::vector<double> values = driver::product_run_values(v.value, settings_);
          std::vector<py::ssize_t> shape;
          if (!v.dimensions.empty()) shape.push_back(layers);
          if (v.dimensions.size() == 2) shape.push_back(2);
          data = py::array_t<double>(shape, values.data());
        }
      }
      py::tuple dims(v.dimensions.size());
      for (std::size_t d = 0; d < v.dimensions.size(); ++d) dims[d] = py::str(v.dimensions[d]);
      py::dict attrs;
      attrs["description"] = v.description;
      attrs["units"] = v.units;
      variables[v.name] = py::make_tuple(dims, data, attrs);
    }
    py::dict attrs;
    for (const driver::ProductAttribute& a : driver::product_attributes(origin)) {
      if (const auto* text = std::get_if<std::string>(&a.value)) attrs[a.name.c_str()] = *text;
      else attrs[a.name.c_str()] = py::float_(std::get<double>(a.value));
    }
    return xr.attr("Dataset")(py::arg("data_vars") = variables, py::arg("attrs") = attrs);
  }

  std::string repr() const {
    const py::object folder = py::str(folder_.string());
    std::string albedo = settings_.albedo_mode == 1 ? "'maps'" : py::repr(py::float_(settings_.ground_albedo)).cast<std::string>();
    auto number = [](double x) { return py::repr(py::float_(x)).cast<std::string>(); };
    return "o3avk.Station(" + py::repr(folder).cast<std::string>() + ", latitude=" + number(settings_.site_lat_given) +
           ", longitude=" + number(settings_.site_lon_given) + ", wavelength=" + number(settings_.wavelength) +
           ", albedo=" + albedo + ", unit=" + unit() + ", legacy_markers=" + (legacy_markers() ? "True" : "False") +
           ")";
  }

  const driver::RunSettings& settings() const { return settings_; }
  std::string folder() const { return folder_.string(); }
  std::string unit() const { return settings_.unit_option == 0 ? "'vmr'" : "'molec/cm3'"; }
  bool legacy_markers() const { return site_.constants.markers == evaluate::MarkerRules::legacy; }
  py::object albedo_setting() const {
    if (settings_.albedo_mode == 1) return py::str("maps");
    return py::float_(settings_.ground_albedo);
  }

 private:
  void run_arrays(const Inputs& in, double* kernel, double* profile, double* albedo, double* datetime,
                  unsigned threads) const {
    const driver::MeasurementArrays measurements{in.year.data(), in.day.data(), in.column.data(), in.count};
    const driver::ProductArrays out{kernel, profile, albedo, datetime};
    py::gil_scoped_release unlocked;
    driver::evaluate_arrays(*fast_, site_.constants, measurements, out, threads);
  }

  std::filesystem::path folder_;
  driver::RunSettings settings_;
  std::vector<driver::FileDigest> digests_;  // the settings file (from a folder), then the site's files
  driver::SiteInputs site_;
  std::unique_ptr<evaluate::FastEvaluator> fast_;  // over site_.site_tables
};

void run(const py::object& folder, const py::object& netcdf, bool legacy_markers, const py::object& threads) {
  driver::RunOptions options;
  options.directory = path_of(folder);
  options.markers = markers_of(legacy_markers);
  options.jobs = threads_of(threads);
  std::string call = "o3avk.run(" + py::repr(py::str(options.directory.string())).cast<std::string>();
  if (!netcdf.is_none()) {
    options.netcdf = path_of(netcdf);
    call += ", netcdf=" + py::repr(py::str(options.netcdf.string())).cast<std::string>();
  }
  if (legacy_markers) call += ", legacy_markers=True";
  options.command_line = call + ") (Python module)";
  py::gil_scoped_release unlocked;
  driver::run(options);
}

py::handle new_exception(const char* name, const char* doc, py::handle bases) {
  PyObject* type = PyErr_NewExceptionWithDoc(name, doc, bases.ptr(), nullptr);
  if (type == nullptr) throw py::error_already_set();
  return type;
}

py::array_t<double> run_values(driver::ProductValue value, std::vector<py::ssize_t> shape) {
  const std::vector<double> values = driver::product_run_values(value, driver::RunSettings{});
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
files hold -.9000E+05.

Contents:
    Station          the tables and maps of one site, read once
    Evaluation       the named tuple evaluate returns (kernel, profile, albedo)
    run              the tool's whole run in a station folder
    altitude         the layer mid-points in km, 0.5 ... 59.5 (60 values)
    altitude_bounds  the layer edges in km, shape (60, 2)
    Error            the base of the module's exceptions
    SettingsRefused  a setting outside its range (also a ValueError)
    InputError       a file that cannot be read or written (also an OSError)
    __version__      the tool's version
)";

constexpr const char* station_doc = R"(Station(tables, latitude, longitude, wavelength, *, albedo="maps", unit="vmr", legacy_markers=False)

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
    legacy_markers  interpolate the tables' marker values as numbers and
                    clamp the longitude without whole turns, as earlier tools
                    did (the tool's --legacy-markers)

Raises
    SettingsRefused  a setting outside its range: the message is the tool's
                     line (" !! PLEASE CHOOSE LATITUDE ..."), .detail names
                     the setting and the value
    InputError       a table or map that is missing or cannot be read, with
                     the tool's message naming the file and line
    ValueError       an albedo or unit the module does not take

Station.from_folder(path) reads the same from a station folder's settings
file (input_file_o3_avk.dat) instead.

A station can be evaluated from several Python threads at once; each
evaluation releases the GIL.
)";

constexpr const char* evaluate_doc = R"(evaluate(year, day, column, *, threads=None) -> Evaluation(kernel, profile, albedo)

Evaluates measurements: their years, days of the year (fractions allowed;
day 1.0 is 1 January 00:00 UT) and ozone columns in DU.

The three are array-likes (scalars allowed) broadcast together as numpy
broadcasts them, to a shape S. The result is a named tuple of new float64
arrays:
    kernel   shape S + (60,): the column averaging kernel of each measurement,
             the layers 0.5 ... 59.5 km (o3avk.altitude) along the last axis
    profile  shape S + (60,): the climatology's ozone profile that belongs to
             the kernel, in the station's unit
    albedo   shape S: the ground albedo each measurement used
A layer without a value is NaN (never -90000): its column lies outside the
usable table nodes, the day has no value at a marked month (polar night), or
the day is not a number. The values are those of the tool's netCDF product,
bit for bit.

threads: how many threads evaluate (None: every processor the process may
use). The GIL is released meanwhile.
)";

constexpr const char* dataset_doc = R"(dataset(year, day, column) -> xarray.Dataset

The measurements as the tool's netCDF product holds them: the same
variables, dimensions, units, descriptions and global attributes (HARP-1.0
conventions). The inputs broadcast as in evaluate and are flattened (C order)
along the dimension "time". A layer without a value is NaN.

The history names this method instead of a command line; input_files_sha256
lists the files the station read (no measurement list); a station made from
values has settings_measurement_file "" and settings_progress_option 0.
xarray is imported when this method is first called.
)";

constexpr const char* from_folder_doc = R"(Station.from_folder(path, legacy_markers=False) -> Station

A station from a station folder: the settings file input_file_o3_avk.dat
(wavelength, latitude, longitude, albedo mode and value, unit), the tables
and maps beside it. The measurement file it names is not read. Settings
followed on their line by more numbers (a decimal comma) give a
UserWarning, as the tool warns; refusals and failures raise as Station does,
naming the settings file and its line.
)";

constexpr const char* run_doc = R"(run(folder, *, netcdf=None, legacy_markers=False, threads=None)

The tool's whole run in the station folder `folder`, in this process: reads
every input, evaluates every measurement of the list and writes
o3_avk_output.dat and o3_prof_output.dat, with `netcdf` (a file name
relative to the folder) also the netCDF product. The outputs are replaced
together or not at all, exactly as the tool replaces them. Warnings and the
progress echo go to the process's standard error and standard output, as
the tool writes them.

Raises SettingsRefused or InputError with the tool's messages, where the
tool exits with status 2 or 1; the earlier outputs then stay as they were.
The GIL is released during the run; a KeyboardInterrupt takes effect when
it has finished.
)";

}  // namespace

PYBIND11_MODULE(o3avk, m) {
  m.doc() = module_doc;
  m.attr("__version__") = version();

  types.error = new_exception("o3avk.Error", "The base of the o3avk module's exceptions.", PyExc_Exception);
  types.settings_refused = new_exception(
      "o3avk.SettingsRefused",
      "A run setting outside its accepted range. str() is the tool's line for standard output (without its\n"
      "blanks around it); .detail names the setting and the value (and the settings file and line, where\n"
      "the settings came from one).",
      py::make_tuple(types.error, py::handle(PyExc_ValueError)));
  types.input_error = new_exception(
      "o3avk.InputError",
      "A file that cannot be opened, read, created or written, or a token that is not a number where one\n"
      "is due. str() is the tool's message: it names the file and, where it helps, the line.",
      py::make_tuple(types.error, py::handle(PyExc_OSError)));
  m.attr("Error") = types.error;
  m.attr("SettingsRefused") = types.settings_refused;
  m.attr("InputError") = types.input_error;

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
    } catch (const driver::SettingsRefused& e) {
      std::string message = e.what();
      message.erase(0, message.find_first_not_of(' '));
      py::object exception = py::reinterpret_borrow<py::object>(types.settings_refused)(message);
      exception.attr("detail") = e.detail();
      PyErr_SetObject(types.settings_refused.ptr(), exception.ptr());
    } catch (const InputError& e) {
      PyErr_SetString(types.input_error.ptr(), e.what());
    }
  });

  m.attr("altitude") = run_values(driver::ProductValue::altitude, {static_cast<py::ssize_t>(n_layers)});
  m.attr("altitude_bounds") = run_values(driver::ProductValue::altitude_bounds, {static_cast<py::ssize_t>(n_layers), 2});

  py::class_<Station>(m, "Station", station_doc)
      .def(py::init(&Station::from_values), py::arg("tables"), py::arg("latitude"), py::arg("longitude"),
           py::arg("wavelength"), py::kw_only(), py::arg("albedo") = "maps", py::arg("unit") = "vmr",
           py::arg("legacy_markers") = false, "Reads the site's tables and maps; see help(o3avk.Station).")
      .def_static("from_folder", &Station::from_folder, py::arg("path"), py::arg("legacy_markers") = false,
                  from_folder_doc)
      .def("evaluate", &Station::evaluate, py::arg("year"), py::arg("day"), py::arg("column"), py::kw_only(),
           py::arg("threads") = py::none(), evaluate_doc)
      .def("dataset", &Station::dataset, py::arg("year"), py::arg("day"), py::arg("column"), dataset_doc)
      .def_property_readonly("tables", &Station::folder, "The folder the tables and maps were read from.")
      .def_property_readonly(
          "latitude", [](const Station& s) { return s.settings().site_lat_given; }, "Site latitude as given, degrees north.")
      .def_property_readonly(
          "longitude", [](const Station& s) { return s.settings().site_lon_given; }, "Site longitude as given, degrees east.")
      .def_property_readonly(
          "wavelength", [](const Station& s) { return s.settings().wavelength; }, "Wavelength, nm.")
      .def_property_readonly("albedo", &Station::albedo_setting, "\"maps\" or the fixed ground albedo.")
      .def_property_readonly(
          "unit", [](const Station& s) { return s.settings().unit_option == 0 ? "vmr" : "molec/cm3"; },
          "The profile's unit: \"vmr\" or \"molec/cm3\".")
      .def_property_readonly("legacy_markers", &Station::legacy_markers, "Whether the legacy marker rules apply.")
      .def("__repr__", &Station::repr);

  m.def("run", &run, py::arg("folder"), py::kw_only(), py::arg("netcdf") = py::none(),
        py::arg("legacy_markers") = false, py::arg("threads") = py::none(), run_doc);
}
