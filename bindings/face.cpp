/*
 * Turns the rows of a call into its signature and docstring, and binds the arguments of each call
 * to them. face_text does the first when a Face is built; bind does the second at each call,
 * through the inspect.Signature made there. Names, defaults, parameters and bound values all keep
 * the order of the rows, so one index means the same keyword in each of them. shown and is_default
 * serve the history line: one writes a value, the other tells whether it differs from the default.
 * The Python objects kept in FaceText are bare handles whose references are not given back, so
 * copying or destroying a FaceText leaves them alone.
 */
#include "face.hpp"

#include <pybind11/eval.h>

#include <algorithm>
#include <stdexcept>

namespace o3avk::python {

namespace {

// `text` wrapped before column `width`, its lines after the first starting at column `indent`; a
// range "-90 ... 90" is kept on one line.
std::string wrapped(std::string text, std::size_t column, std::size_t indent, std::size_t width) {
  constexpr char kept = '\x01';  // a blank that does not break
  for (std::size_t at; (at = text.find(" ... ")) != std::string::npos;)
    text.replace(at, 5, std::string(1, kept) + "..." + kept);
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(' ', from);
    if (end == std::string::npos) end = text.size();
    const std::size_t length = end - from;
    // The 1 is the blank before the word: at column 70 with width 78 a word of 7 still fits and
    // one of 8 goes to the next line. A word too long for any line is not broken, since nothing
    // stands before it at the indent.
    if (column > indent && column + 1 + length > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out.append(text, from, length);
    column += length;
    from = end + 1;
  }
  std::replace(out.begin(), out.end(), kept, ' ');
  return out;
}

}  // namespace

FaceText face_text(const std::string& name, const std::vector<const char*>& names,
                   const std::vector<const char*>& defaults, std::size_t positional,
                   const std::vector<const char*>& helps, const std::string& returns, const std::string& summary,
                   const std::string& more) {
  FaceText text;
  text.name = name;
  const py::module_ inspect = py::module_::import("inspect");
  const py::module_ ast = py::module_::import("ast");
  const py::object parameter = inspect.attr("Parameter");
  py::list parameters;
  // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept;
  // "Station.from_folder" gives "from_folder".
  std::string signature = name.substr(name.rfind('.') + 1) + "(";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) signature += ", ";
    // Where every keyword is positional, i never reaches this value and no star is written; Python
    // allows none at the end.
    if (i == positional) signature += "*, ";
    signature += names[i];
    const py::object kind = parameter.attr(i < positional ? "POSITIONAL_OR_KEYWORD" : "KEYWORD_ONLY");
    if (defaults[i] == nullptr) {
      parameters.append(parameter(names[i], kind));
      // Holds the place so that defaults[i] stays the default of row i. It is not handed out, as
      // binding fails where such a keyword is missing.
      text.defaults.push_back(py::none().release());
    } else {
      signature += std::string("=") + defaults[i];
      // The default is written once, as Python source: the same text goes into the signature and
      // is read here into the value, so it must be a literal.
      const py::object value = ast.attr("literal_eval")(defaults[i]);
      parameters.append(parameter(names[i], kind, py::arg("default") = value));
      text.defaults.push_back(value.inc_ref());
    }
  }
  text.signature = signature + ")";
  text.inspect_signature = inspect.attr("Signature")(parameters).release();
  std::string doc =
      (name.find('.') == std::string::npos ? text.signature : name.substr(0, name.rfind('.') + 1) + text.signature) +
      returns + "\n\n" + summary + "\n\nParameters\n";
  constexpr std::size_t indent = 20;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string line = "    " + std::string(names[i]);
    // Pads to column 20: "metadata" ends at 12 and gets 8 blanks. A name of 15 letters or more
    // gets a single blank.
    line += line.size() + 1 < indent ? std::string(indent - line.size(), ' ') : std::string(" ");
    doc += line + wrapped(helps[i], line.size(), indent, 78) + "\n";
  }
  text.doc = doc + (more.empty() ? "" : "\n" + more);
  return text;
}

std::vector<std::pair<py::object, bool>> bind(const FaceText& text, const py::args& args, const py::kwargs& kwargs) {
  py::object bound;
  try {
    bound = text.inspect_signature.attr("bind")(*args, **kwargs);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    // Python's words, and the call they are of.
    throw py::type_error(text.name + "(): " + py::str(e.value()).cast<std::string>());
  }
  // Holds only what the caller passed, since defaults are not applied to it; this is how a keyword
  // left out is told from one given its default value.
  const py::dict given = bound.attr("arguments");
  std::vector<std::pair<py::object, bool>> values;
  const py::list names = py::list(text.inspect_signature.attr("parameters"));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const py::object name = names[i];
    if (given.contains(name))
      values.emplace_back(given[name], true);
    else
      values.emplace_back(py::reinterpret_borrow<py::object>(text.defaults[i]), false);
  }
  return values;
}

std::string shown(const py::handle& value) {
  const py::module_ sys = py::module_::import("sys");
  if (sys.attr("modules").contains("xarray") && py::isinstance(value, sys.attr("modules")["xarray"].attr("Dataset")))
    return "<xarray.Dataset>";
  // Items are shown one by one because the list's own repr would write out a Dataset inside it in
  // full.
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    std::string text;
    for (const py::handle item : value) text += (text.empty() ? "" : ", ") + shown(item);
    return py::isinstance<py::list>(value) ? "[" + text + "]" : "(" + text + ")";
  }
  return py::repr(value).cast<std::string>();
}

bool is_default(const py::handle& value, const py::handle& default_value) {
  if (value.is(default_value)) return true;
  // Python holds 0 equal to False, so without the same type a 0 would pass for the default False.
  if (!py::type::of(value).is(py::type::of(default_value))) return false;
  try {
    return value.equal(default_value);
  } catch (py::error_already_set&) {
    // A comparison that raises counts as a difference, so the value is recorded in the history.
    return false;
  }
}

}  // namespace o3avk::python
