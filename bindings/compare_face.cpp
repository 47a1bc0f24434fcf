// o3avk.compare: the station against a satellite or a model through its kernels, as o3avk-compare
// makes it; its keywords as rows. The comparison itself is a module of its own (_o3avk_compare,
// beside this one, where HARP's C library was found), so that importing o3avk never loads HARP
// and the forty libraries it needs. Each keyword of the comparison, once checked, becomes the
// option of o3avk-compare that says the same, which _o3avk_compare reads with the program's own
// table of options: the comparison's choices reach it as the program's do.

#include <pybind11/eval.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "face.hpp"
#include "module.hpp"
#include "product/product_fields.hpp"

namespace o3avk::python {

namespace {

struct CompareArguments {
  py::object station = py::none(), correlative = py::none(), client = py::none();
  std::vector<std::string> options;  // o3avk-compare's options that say what the keywords say
};

void add_option(CompareArguments& into, const char* option, const std::string& value) {
  into.options.emplace_back(option);
  into.options.push_back(value);
}

double positive_of(const char* name, const py::object& given, const char* unit) {
  const double value = real_of(name, given);
  if (!(value > 0) || !std::isfinite(value))
    throw py::value_error(std::string(name) + " must be a positive number of " + unit);
  return value;
}

// A number as the program's option takes it back, bit for bit (Python's repr of a float).
std::string number_text(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

// A station or correlative argument: a Dataset, or a name the system takes (checked now, before
// anything is written).
void check_file(const char* name, const py::object& given) {
  if (!is_dataset(given)) path_of(name, given);
}

const Face<CompareArguments>& compare_face() {
  static const Face<CompareArguments> face(
      "compare",
      {{"station", nullptr, "a station product of the tool (or a folder of them), or an xarray Dataset of one",
        [](const py::object& given, CompareArguments& into) {
          check_file("station", given);
          into.station = given;
        }},
       {"correlative", nullptr,
        "a file HARP imports, a folder, an xarray Dataset in HARP's conventions, or a list of them",
        [](const py::object& given, CompareArguments& into) {
          py::list items;
          if (is_one_path(given) || is_dataset(given))
            items.append(given);
          else
            for (const py::handle item : given) items.append(item);
          for (const py::handle item : items) check_file("correlative", py::reinterpret_borrow<py::object>(item));
          into.correlative = items;
        }}},
      {{{"time", "12", "at most this many hours apart (o3avk-compare's --time)",
         [](const py::object& given, CompareArguments& into) {
           add_option(into, "--time", number_text(positive_of("time", given, "hours")));
         }},
        {"distance", "None", "at most this many km apart (--distance; None: 300, or none for location=\"footprint\")",
         [](const py::object& given, CompareArguments& into) {
           if (!given.is_none()) add_option(into, "--distance", number_text(positive_of("distance", given, "km")));
         }},
        {"filter", "None",
         "HARP operations applied to each correlative file as it is read, e.g. \"validity == 0\" (--filter)",
         [](const py::object& given, CompareArguments& into) {
           if (!given.is_none()) add_option(into, "--filter", text_of("filter", given.cast<std::string>()));
         }},
        {"pick", "None",
         "\"nearest\": the nearest sample, in distance then in time; \"mean\": the mean over all within the "
         "criteria (--pick; None: the location's own, \"nearest\" but for location=\"footprint\")",
         [](const py::object& given, CompareArguments& into) {
           if (given.is_none()) return;
           const std::string pick = py::isinstance<py::str>(given) ? given.cast<std::string>() : "";
           if (pick != "nearest" && pick != "mean")
             throw py::value_error("pick must be \"nearest\" or \"mean\", not " + py::repr(given).cast<std::string>());
           add_option(into, "--pick", pick);
         }},
        {"location", "\"station\"",
         "where a record's samples are looked for (--location): \"station\", within the distance of the station; "
         "\"airmass\", of the centre of the air mass the measurement saw; \"footprint\", the mean of all inside "
         "its footprint, as HARP's point-in-area finds them (no distance, no pick=\"nearest\"); \"layers\", each "
         "layer from the sample nearest its own air-mass point, within the distance (no pick=\"mean\"). All but "
         "\"station\" need a station product that holds the air masses",
         [](const py::object& given, CompareArguments& into) {
           const std::string location = py::isinstance<py::str>(given) ? given.cast<std::string>() : "";
           if (location != "station" && location != "airmass" && location != "footprint" && location != "layers")
             throw py::value_error("location must be \"station\", \"airmass\", \"footprint\" or \"layers\", not " +
                                   py::repr(given).cast<std::string>());
           add_option(into, "--location", location);
         }},
        {"keep_going", "False",
         "skip a correlative file that cannot be read or brought to the layers, with a UserWarning, instead of "
         "raising InputError (--keep-going)",
         [](const py::object& given, CompareArguments& into) {
           if (flag_of("keep_going", given)) into.options.emplace_back("--keep-going");
         }},
        {"client", "None",
         "a dask.distributed Client, whose workers then compare groups of consecutive correlative files (see below)",
         [](const py::object& given, CompareArguments& into) { into.client = given; }, nullptr, false}}},
      " -> xarray.Dataset",
      "The station against a satellite or a model through its kernels, as\n"
      "o3avk-compare makes it: one record along \"time\" per station measurement with\n"
      "a kernel that has a correlative sample within `time` hours and `distance` km\n"
      "(the nearest in distance, then in time, or with pick=\"mean\" the mean over all\n"
      "of them), the correlative profile brought to the kernel's layers and smoothed\n"
      "(sum A x + sum (1 - A) xa). The variables are those of o3avk-compare's\n"
      "product (station_column, smoothed_column, unsmoothed_column, difference,\n"
      "difference_percent in DU and %, ...).",
      R"(The summary's figures are the Dataset's attributes, and its text
attrs["summary"]; the history names this call. What it assumes of a file (dry
air, sea level) is a UserWarning, one for all the files it holds for. A file
that cannot be read, or no pair at all, raises InputError with the program's
message; with keep_going=True such a file is skipped with a UserWarning
instead. Needs the comparison built with HARP's C library (Debian:
libharp-dev); otherwise o3avk.Error says so.

With a client, the workers compare groups of consecutive correlative files (a
few groups a worker, each worker importing o3avk and reading the files by the
paths given, so that they must see them as this process does), merged in the
files' order as o3avk-compare --merge merges parts: the same Dataset, bit for
bit with pick="nearest", to 1e-12 relative with pick="mean" where a station
record meets samples of two groups; the same warnings and the same failure,
that of the first file in order. Without a client, in this process (dask is
then never imported).
)");
  return face;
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

// The comparison on a dask.distributed client's workers: the correlative files in groups of
// consecutive files, each group compared on a worker as a part (o3avk._compare_part), the parts
// merged in the files' order as o3avk-compare --merge merges them.
py::object compare_on(const py::object& client, const py::module_& comparison, const py::bytes& station,
                      const py::list& paths, const py::list& options, const py::dict& names) {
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
    futures.append(client.attr("submit")(part, station, group, options, names, paths, py::arg("pure") = false));
  }
  return comparison.attr("merge")(client.attr("gather")(futures));
}

py::object compare_products(const py::args& args, const py::kwargs& kwargs) {
  const Taken<CompareArguments> call = compare_face().take(args, kwargs);
  const CompareArguments& given = call.arguments;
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
  py::list options;
  for (const std::string& option : given.options) options.append(py::bytes(option));
  comparison.attr("check")(options);
  DatasetFiles datasets;
  const std::string station = is_dataset(given.station) ? datasets.add(given.station, "the station Dataset")
                                                        : path_of("station", given.station).string();
  py::list paths;
  for (const py::handle item : given.correlative) {
    const py::object file = py::reinterpret_borrow<py::object>(item);
    paths.append(py::bytes(is_dataset(file)
                               ? datasets.add(file, "correlative Dataset " + std::to_string(paths.size() + 1))
                               : path_of("correlative", file).string()));
  }
  py::dict names;
  for (const auto& [path, shown] : datasets.names()) names[py::bytes(path)] = py::str(shown);
  const py::tuple result = given.client.is_none()
                               ? comparison.attr("compare")(py::bytes(station), paths, options, names)
                               : compare_on(given.client, comparison, py::bytes(station), paths, options, names);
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
  attrs["history"] = product::history_entry(call.history + " (Python module)");
  return xr.attr("decode_cf")(xr.attr("Dataset")(py::arg("data_vars") = variables, py::arg("attrs") = attrs));
}

}  // namespace

void define_compare(py::module_& m) {
  m.def("compare", &compare_products, compare_face().doc().c_str());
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
}

}  // namespace o3avk::python
