// Station and Station.from_folder, their keywords as rows, and a station's evaluation.

#include "station.hpp"

#include <utility>

#include "files/errors.hpp"
#include "keywords.hpp"
#include "output/commit_journal.hpp"

namespace o3avk::python {

namespace {

using Row = Keyword<StationArguments>;

// Numbers are held as doubles, so a latitude given as the int 45 reads back as the float 45.0.
py::object real_value(double x) { return py::float_(x); }

// The keywords of Station besides the run's choices and the station's, in its signature's order.
Keywords<StationArguments> value_keywords() {
  // The order matters beyond the signature: station_face cuts this list after the fourth row. The
  // first four have no default (nullptr) and are required; albedo and unit have one. A required
  // keyword added here must go before the cut, and the cut must move with it.
  return {
      {"tables", nullptr,
       "folder holding o3_avk_lat_NN.dat, o3_prof_lat_NN.dat and albedo_MM_494nm.dat (str or os.PathLike)",
       [](const py::object& given, StationArguments& into) { into.folder = path_of("tables", given); },
       [](const StationArguments& from) { return path_text(from.folder); }},
      {"latitude", nullptr, "site latitude, degrees north, -90 ... 90",
       [](const py::object& given, StationArguments& into) {
         // Only the kind of value is settled in this row, by real_of; the range is not looked at
         // here. The attribute reads the same field back.
         into.settings.site_lat_given = real_of("latitude", given);
       },
       [](const StationArguments& from) { return real_value(from.settings.site_lat_given); }},
      {"longitude", nullptr,
       "site longitude, degrees east; any value, brought into -180 ... 180 by whole turns (348.1 is 11.9 W)",
       [](const py::object& given, StationArguments& into) {
         // Stored as given: 348.1 goes into the field as 348.1, with no whole turn taken off in
         // this row.
         into.settings.site_lon_given = real_of("longitude", given);
       },
       [](const StationArguments& from) { return real_value(from.settings.site_lon_given); }},
      {"wavelength", nullptr, "nm, 440 ... 580",
       [](const py::object& given, StationArguments& into) { into.settings.wavelength = real_of("wavelength", given); },
       [](const StationArguments& from) { return real_value(from.settings.wavelength); }},
      {"albedo", "\"maps\"",
       "\"maps\": the site's albedo of the monthly maps (albedo mode 1); a number in 0 ... 1: that fixed ground "
       "albedo (albedo mode 2)",
       [](const py::object& given, StationArguments& into) {
         // The type picks the mode: a str can only mean the maps, and whatever else is given must
         // pass real_of as a fixed value. The text "0.3" is therefore refused, while the number
         // 0.3 selects the fixed mode.
         if (py::isinstance<py::str>(given)) {
           // text_of comes first so that a null byte is refused with its own message. The
           // comparison is exact, so "Maps" is a ValueError.
           if (text_of("albedo", given.cast<std::string>()) != "maps")
             throw py::value_error("albedo must be \"maps\" or a fixed value from 0 to 1, not " +
                                   py::repr(given).cast<std::string>());
           // ground_albedo is left as it was, since the getter below does not read it in this
           // mode.
           into.settings.albedo_mode = input::albedo_mode_maps;
         } else {
           into.settings.albedo_mode = input::albedo_mode_fixed;
           into.settings.ground_albedo = real_of("albedo", given);
         }
       },
       [](const StationArguments& from) -> py::object {
         // The mode is asked first because ground_albedo is set by this keyword only in the fixed
         // mode. Giving back the word "maps" lets repr() write the argument as a caller would.
         if (from.settings.albedo_mode == input::albedo_mode_maps) return py::str("maps");
         return real_value(from.settings.ground_albedo);
       }},
      {"unit", "\"vmr\"", "the profile's unit: \"vmr\" (volume mixing ratio) or \"molec/cm3\" (number density)",
       [](const py::object& given, StationArguments& into) {
         // Separates the two refusals: a value that is no str is a TypeError, a str that names no
         // unit is a ValueError further down.
         if (!py::isinstance<py::str>(given))
           throw py::type_error("unit must be \"vmr\" or \"molec/cm3\", not " + type_name(given));
         const std::string unit = text_of("unit", given.cast<std::string>());
         // Both names are matched exactly, case included, so "VMR" falls through to the
         // ValueError.
         if (unit == "vmr")
           into.settings.unit_option = input::unit_option_vmr;
         else if (unit == "molec/cm3")
           into.settings.unit_option = input::unit_option_number_density;
         else
           throw py::value_error("unit must be \"vmr\" or \"molec/cm3\", not " + py::repr(given).cast<std::string>());
       },
       [](const StationArguments& from) -> py::object {
         // Turns the option back into the keyword's word, which also serves stations whose unit
         // came from a settings file. Any option other than unit_option_vmr reads as "molec/cm3",
         // so a third unit would need a branch here as well as in the setter.
         return py::str(from.settings.unit_option == input::unit_option_vmr ? "vmr" : "molec/cm3");
       }},
  };
}

// The one description of Station's keywords: from_values binds arguments with it, define_station
// takes the docstring and the attributes from it, and repr() writes the call with it.
const Face<StationArguments>& station_face() {
  // Named and initialised before `face`, because the two slices below need iterators into one and
  // the same vector; two separate calls of value_keywords() would give iterators into different
  // ones.
  static const Keywords<StationArguments> values = value_keywords();
  // Rows 0 to 3 (tables, latitude, longitude, wavelength) form the leading list; the rest (albedo,
  // unit) start the keyword groups, ahead of the choices and the station's own keywords.
  static const Face<StationArguments> face("Station", Keywords<StationArguments>(values.begin(), values.begin() + 4),
                                           {Keywords<StationArguments>(values.begin() + 4, values.end()),
                                            choice_keywords<StationArguments>(), station_keywords<StationArguments>()},
                                           "",
                                           "The tables and maps of one site at one wavelength, read once.\n\n"
                                           "Reads, from the folder `tables`, the averaging-kernel tables and profile\n"
                                           "climatologies of the two latitude bands around the site and the twelve\n"
                                           "monthly albedo maps, with the same checks and messages as the o3avk tool.",
                                           R"(Raises
    SettingsRefused  a setting outside its range: the message is the tool's
                     line (" !! PLEASE CHOOSE LATITUDE ..."), .detail names
                     the setting and the value
    InputError       a table or map that is missing or cannot be read, with
                     the tool's message naming the file and line
    TypeError        an argument of a type its keyword does not take
    ValueError       an albedo, unit, site_name or site_altitude the module
                     does not take, or a null byte in tables, albedo, unit or
                     site_name

Station.from_folder(path) reads the same from a station folder's settings
file (input_file_o3_avk.dat) instead. Each argument is the station's
attribute of its name, and repr() writes them as a call.

A station can be evaluated from several Python threads at once; each
evaluation releases the GIL.
)");
  return face;
}

// Fills the same StationArguments as station_face, so one constructor serves both ways of making a
// station. There are no rows for latitude, longitude, wavelength, albedo or unit: from_folder
// reads those from the settings file.
const Face<StationArguments>& from_folder_face() {
  static const Face<StationArguments> face(
      "Station.from_folder",
      {{"path", nullptr, "a station folder: its settings file input_file_o3_avk.dat, and the tables and maps beside it",
        [](const py::object& given, StationArguments& into) { into.folder = path_of("path", given); }},
       keyword_named(choice_keywords<StationArguments>(), "legacy_markers")},
      {choice_keywords<StationArguments>(), station_keywords<StationArguments>()}, " -> Station",
      "A station from a station folder: the settings file input_file_o3_avk.dat\n"
      "(wavelength, latitude, longitude, albedo mode and value, unit), the tables\n"
      "and maps beside it. The measurement file it names is not read.",
      "A setting followed on its line by more numbers gives a UserWarning, as the\n"
      "tool warns; one written with a decimal comma (78,9) is refused as\n"
      "SettingsRefused, and refusals and failures raise as Station does, naming the\n"
      "settings file and its line.\n");
  return face;
}

// No settings file is read on this path, so there is no digest to hand over; the constructor adds
// those of the files it reads itself.
std::unique_ptr<Station> from_values(const py::args& args, const py::kwargs& kwargs) {
  return std::make_unique<Station>(station_face().take(args, kwargs).arguments, std::vector<input::FileDigest>{},
                                   std::string());
}

// Binds the arguments, reads the settings file into them, and then goes through the same
// constructor as from_values, which reads the tables and maps.
std::unique_ptr<Station> from_folder(const py::args& args, const py::kwargs& kwargs) {
  StationArguments given = from_folder_face().take(args, kwargs).arguments;
  std::string digest;
  {
    // File work needs no Python object, so other Python threads run meanwhile. An exception from
    // either call takes the GIL back as the block unwinds.
    py::gil_scoped_release unlocked;
    // Must come before the settings are read, so that they are read from the folder in the state
    // this call leaves it in.
    output::conclude_unfinished_commit(given.folder, -1);
    // Replaces the whole settings object, so nothing a keyword row put there would survive; the
    // folder and the choices are separate members and stay. The digest is filled by the same call.
    given.settings = input::read_run_settings(given.folder, &digest);
  }
  // Raises Python warnings, so it waits until the GIL is held again.
  warn(given.settings.warnings);
  // Worked out before `given` is moved from, since it needs given.folder.
  const std::string settings_name = files::shown_name(given.folder, input::settings_file_name);
  // The settings file's digest goes in alone; the constructor appends the others after it.
  return std::make_unique<Station>(std::move(given),
                                   std::vector<input::FileDigest>{{input::settings_file_name, digest}}, settings_name);
}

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

The history names the station (its repr) and this method instead of a command
line; input_files_sha256 lists the files the station read (no measurement
list); a station made from values has settings_measurement_file "" and
settings_progress_option 0. xarray is imported when this method is first
called.
)";

}  // namespace

// `given` and `digests` are moved into the members, so the body must read given_ and digests_; the
// parameters no longer hold the values.
Station::Station(StationArguments given, std::vector<input::FileDigest> digests, std::string settings_name)
    : given_(std::move(given)), digests_(std::move(digests)) {
  input::ReadOptions options;
  options.directory = given_.folder;
  options.choices = given_.choices;
  // Asks for the digests that are appended to digests_ below.
  options.digests = true;
  options.settings_name = std::move(settings_name);
  {
    py::gil_scoped_release unlocked;
    // site_ has to be filled first, as the evaluator on the next line is built from its tables and
    // constants. Both are members, so the tables last as long as the station that evaluates with
    // them.
    site_ = input::read_site_inputs(given_.settings, options);
    fast_ = std::make_unique<evaluate::FastEvaluator>(site_.site_tables, site_.constants);
  }
  // Appended at the end, so a settings file's digest stays in front of those of the tables and
  // maps.
  digests_.insert(digests_.end(), site_.digests.begin(), site_.digests.end());
  warn(site_.warnings);  // what the tables and maps hold that is not data
}

// Checks the arguments, allocates the result arrays, lets run_arrays fill them in place and wraps
// them in the named tuple. The station itself is not changed, which is what lets several Python
// threads evaluate with it at once.
py::object Station::evaluate(const py::object& year, const py::object& day, const py::object& column,
                             const py::object& threads) const {
  const unsigned n_threads = threads_of(threads);
  // The same list gives the bytes for each measurement and the arrays to allocate, so the memory
  // check and the allocation cannot disagree.
  const std::vector<const product::ProductVariable*> variables = evaluation_variables(site_.constants.unit);
  // With 60 kernel values, 60 profile values and one albedo as float64, a measurement takes 121 x
  // 8 = 968 bytes, so a million of them are checked against 968 MB before anything is allocated.
  const Inputs in = inputs_of(year, day, column, bytes_of(variables));
  run::ProductArrays out;
  std::vector<py::array_t<double>> arrays;
  for (const product::ProductVariable* v : variables) {
    std::vector<py::ssize_t> shape = in.shape;
    // Inputs of shape (2, 3) give (2, 3, 60) for the kernel and the profile and (2, 3) for the
    // albedo; scalars give (60,) and ().
    if (v->values_per_measurement() > 1) shape.push_back(static_cast<py::ssize_t>(v->values_per_measurement()));
    arrays.emplace_back(shape);
    // `out` holds bare pointers, while `arrays` owns the memory. When the vector grows it moves
    // only the Python references, not the numpy buffers, so the earlier pointers stay valid;
    // `arrays` must outlive run_arrays.
    out.columns.push_back({v, arrays.back().mutable_data()});
  }
  run_arrays(in, out, n_threads);
  // Taken by position: evaluation_variables must list the kernel, the profile and the albedo in
  // the order of the tuple's fields.
  return types.evaluation(arrays[0], arrays[1], arrays[2]);
}

// The caller keeps the inputs and the output arrays alive for the whole call, since the evaluation
// works on their memory while the GIL is released.
void Station::run_arrays(const Inputs& in, const run::ProductArrays& out, unsigned threads) const {
  // Made while the GIL is still held, because it reads numpy arrays; the evaluation afterwards
  // uses only this description of them.
  const run::MeasurementArrays measurements = measurements_of(in);
  bool finished = false;
  {
    py::gil_scoped_release unlocked;
    // The callback answers true while the work may go on, the opposite sense of run_folder's
    // `interrupted`. It takes the GIL for the check, as Python handlers may run in it.
    finished = run::evaluate_arrays(*fast_, site_.constants, measurements, out, threads, [] {
      const py::gil_scoped_acquire locked;
      return PyErr_CheckSignals() == 0;
    });
  }
  // An unfinished evaluation means that a signal handler raised, and its exception is still
  // pending; it is thrown here, where the GIL is held. The partly filled arrays are dropped with
  // the caller's frame and never reach Python.
  if (!finished) throw py::error_already_set();
}

void define_station(py::module_& m) {
  py::class_<Station> station(m, "Station", station_face().doc().c_str());
  // The factory receives bare args and kwargs, so the Face decides which keywords are taken.
  // evaluate and dataset have fixed signatures instead and let pybind11 bind them.
  station.def(py::init(&from_values), "Reads the site's tables and maps; see help(o3avk.Station).")
      .def_static("from_folder", &from_folder, from_folder_face().doc().c_str())
      .def("evaluate", &Station::evaluate, py::arg("year"), py::arg("day"), py::arg("column"), py::kw_only(),
           py::arg("threads") = py::none(), evaluate_doc)
      .def(
          "dataset",
          [](const Station& s, const py::object& year, const py::object& day, const py::object& column) {
            // The history text is the station's repr followed by the method call, so it is
            // composed here, where the Face that writes the repr is at hand, and passed in.
            return s.dataset(year, day, column,
                             station_face().repr(s.given()) + ".dataset(year, day, column) (Python module)");
          },
          py::arg("year"), py::arg("day"), py::arg("column"), dataset_doc)
      .def("__repr__", [](const Station& s) { return station_face().repr(s.given()); });
  // Each keyword of Station as the station's attribute of its name.
  for (const Row& k : station_face().keywords())
    if (k.value != nullptr)
      station.def_property_readonly(
          k.name, [value = k.value](const Station& s) { return value(s.given()); }, k.help);
}

}  // namespace o3avk::python
