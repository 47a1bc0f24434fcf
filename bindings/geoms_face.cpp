// o3avk.geoms: the station's GEOMS file for its network's archive, as o3avk-geoms writes it; its
// keywords as rows. The delivery is a module of its own (_o3avk_geoms, beside this one, where the
// HDF5 and HDF4 libraries were found), so that importing o3avk never loads them.

#include "face.hpp"
#include "module.hpp"

namespace o3avk::python {

namespace {

// The arguments of one call once checked. Paths are kept as the bytes of the file system, those in
// products as Python bytes, so a name that is not valid UTF-8 passes unchanged. extras stays empty
// where None is given.
struct GeomsArguments {
  py::list products;
  std::string out, metadata, extras, version;
};

const Face<GeomsArguments>& geoms_face() {
  // Built at first use, which is define_geoms, because face_text needs a running interpreter.
  // Later calls share this one table.
  static const Face<GeomsArguments> face(
      "geoms",
      {{"products", nullptr, "a station product of the tool, or a list of them (a year as one file a month, say)",
        [](const py::object& given, GeomsArguments& into) {
          // A single path is looked for first: a str can be iterated too, and would be taken
          // letter by letter as paths.
          if (is_one_path(given))
            into.products.append(py::bytes(path_of("products", given).string()));
          else
            for (const py::handle item : given)
              into.products.append(py::bytes(path_of("products", py::reinterpret_borrow<py::object>(item)).string()));
          // An empty list goes through the loop without an error and is caught here.
          if (into.products.empty()) throw py::value_error("products: at least one station product is needed");
        }},
       {"out", nullptr, "the GEOMS file, or a folder that takes the template's file name",
        [](const py::object& given, GeomsArguments& into) { into.out = path_of("out", given).string(); }}},
      {{{"metadata", "None", "the station's global attributes, one \"ATTRIBUTE = value\" a line (needed)",
         [](const py::object& given, GeomsArguments& into) {
           // The row has a default, yet the keyword is required. Face::take also hands over the
           // default of a keyword left out, so geoms("a.nc", "out") binds and then ends here in a
           // ValueError.
           if (given.is_none()) throw py::value_error("metadata: the station's metadata file is needed");
           into.metadata = path_of("metadata", given).string();
         }},
        {"extras", "None",
         "a CSV table keyed by list_index with the column's uncertainties (DU), the air mass factor, start and "
         "stop, cloud conditions and a profile file",
         [](const py::object& given, GeomsArguments& into) {
           if (!given.is_none()) into.extras = path_of("extras", given).string();
         }},
        {"template", "\"007\"", "the template's version: \"007\" (HDF5), \"006\" or \"004\" (HDF4)",
         [](const py::object& given, GeomsArguments& into) {
           // Anything but a str becomes an empty version, which fails the test below. The message
           // then shows what was given: 7 as its repr, "005" in quotes.
           into.version = py::isinstance<py::str>(given) ? given.cast<std::string>() : "";
           if (into.version != "007" && into.version != "006" && into.version != "004")
             throw py::value_error(
                 "template must be \"007\", \"006\" or \"004\", not " +
                 (py::isinstance<py::str>(given) ? "\"" + into.version + "\"" : py::repr(given).cast<std::string>()));
         }}}},
      " -> str",
      "The station's delivery file for its network's archive, as o3avk-geoms writes\n"
      "it: a GEOMS file of the template GEOMS-TE-UVVIS-DOAS-ZENITH-GAS of the\n"
      "records with a kernel of the station products, in time order (007 in HDF5,\n"
      "006 and 004 in HDF4), which HARP reads back. Returns the name of the file\n"
      "written: `out`, or where `out` is a folder, the template's name in it.",
      R"(The file is written under a temporary name and renamed into place, only over
an earlier file of its format, an empty file or nothing. What the program
warns of is a UserWarning. Refused metadata, and an output that is an input,
raise ValueError with the program's message; an input that cannot be read (or
whose extras name no record) InputError, an output that cannot be written
OutputError; nothing is written then. Needs o3avk-geoms built with the HDF5
and HDF4 libraries (Debian: libhdf5-dev libhdf4-alt-dev); otherwise
o3avk.Error says so.
)");
  return face;
}

py::object geoms_file(const py::args& args, const py::kwargs& kwargs) {
  // Every argument is checked before the delivery module is looked for, so a wrong one is reported
  // even where that module is not installed.
  const GeomsArguments given = geoms_face().take(args, kwargs).arguments;
  py::module_ delivery;
  try {
    delivery = py::module_::import("_o3avk_geoms");
  } catch (py::error_already_set& e) {
    // Only a failed import is reworded as the module's own error, with advice on how to get the
    // delivery; any other exception raised while loading goes on unchanged.
    if (!e.matches(PyExc_ImportError)) throw;
    PyErr_SetString(types.error.ptr(),
                    "o3avk.geoms is not available here: it comes with o3avk-geoms (its own Debian package, "
                    "o3avk-geoms; built from source where the HDF5 and HDF4 libraries are found, Debian: "
                    "libhdf5-dev libhdf4-alt-dev)");
    throw py::error_already_set();
  }
  // The paths cross as bytes, which the other module takes into std::string as they are, without a
  // decoding that could fail. The order must match the parameters of deliver, which returns the
  // path as bytes and then the list of warnings.
  const py::tuple result = delivery.attr("geoms")(given.products, py::bytes(given.out), py::bytes(given.metadata),
                                                  py::bytes(given.extras), py::str(given.version));
  std::vector<std::string> warnings;
  for (const py::handle w : result[1]) warnings.push_back(w.cast<std::string>());
  // The file is already written here. Where the user's filters make warnings errors, the call
  // raises although the file is in place.
  warn(warnings);
  // The path comes back as bytes and becomes a str by the file system's rules, not as UTF-8.
  return path_text(result[0].cast<std::string>());
}

}  // namespace

// geoms_file takes bare args and kwargs, so pybind11 checks none of the keywords: binding,
// defaults and messages come from the Face. Its table is first built here, which makes a default
// that is no literal fail as the module is set up, not at the first call.
void define_geoms(py::module_& m) { m.def("geoms", &geoms_file, geoms_face().doc().c_str()); }

}  // namespace o3avk::python
