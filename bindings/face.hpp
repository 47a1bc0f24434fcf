#pragma once
// The module's calls as tables: each keyword of Station, Station.from_folder, run, compare and
// geoms declared once, as a row (its name, its default, its help, how it is checked and taken,
// how it is shown), and each call's signature, docstring, history line, and a Station's repr and
// accessors made from its rows. A keyword that several calls take (a run's choices, the
// station's name) is one row that each of them lists (keywords.hpp).

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace o3avk::python {

namespace py = pybind11;

// One keyword of a call, taking its value into the call's arguments T.
template <class T>
struct Keyword {
  const char* name;
  const char* default_value;  // as Python writes it ("None", "False", "12"); nullptr: none, the call needs it
  const char* help;           // what the docstring says of it, one paragraph
  // Checks the value (a TypeError or ValueError that names the keyword) and takes it into the
  // arguments; called with the default where the keyword is not given, every keyword of the call
  // in turn before anything is read or written.
  void (*take)(const py::object& given, T& into);
  // Its value as the object shows it (an accessor, the repr); nullptr where it has none.
  py::object (*value)(const T& from) = nullptr;
  // Whether the history names it where it is given other than its default: what the outputs
  // depend on, not how they are made (threads, wait).
  bool recorded = true;
};

// A group of keywords that several calls list.
template <class T>
using Keywords = std::vector<Keyword<T>>;

// A call's arguments as taken, and the call as the history records it.
template <class T>
struct Taken {
  T arguments;
  std::string history;  // "o3avk.run('folder', netcdf='p.nc')"
};

// The text of a signature, a docstring's parameters, a history line: shared by every Face.
struct FaceText {
  std::string name;       // "run", "Station.from_folder"
  std::string signature;  // "run(folder, *, netcdf=None, ...)"
  std::string doc;
  py::handle inspect_signature;  // inspect.Signature of the rows, made once (kept for the interpreter's life)
  std::vector<py::handle> defaults;
};
FaceText face_text(const std::string& name, const std::vector<const char*>& names,
                   const std::vector<const char*>& defaults, std::size_t positional,
                   const std::vector<const char*>& helps, const std::string& returns, const std::string& summary,
                   const std::string& more);
// The arguments bound as Python binds them to the signature (a TypeError as its own for one
// missing, unknown or given twice), every keyword's value in order, and which were given.
std::vector<std::pair<py::object, bool>> bind(const FaceText& text, const py::args& args, const py::kwargs& kwargs);
// A value as the history shows it: its repr, a Dataset's "<xarray.Dataset>".
std::string shown(const py::handle& value);
// Whether a value given is its keyword's default.
bool is_default(const py::handle& value, const py::handle& default_value);

template <class T>
class Face {
 public:
  // The call `name`, its positional keywords (those without a default first), then those taken
  // by name alone, group after group: a keyword already listed is passed over.
  Face(const char* name, Keywords<T> positional, const std::vector<Keywords<T>>& by_name, const char* returns,
       const char* summary, const char* more)
      : keywords_(std::move(positional)), positional_(keywords_.size()) {
    for (const Keywords<T>& group : by_name)
      for (const Keyword<T>& k : group)
        if (!named(k.name)) keywords_.push_back(k);
    std::vector<const char*> names, defaults, helps;
    for (const Keyword<T>& k : keywords_) {
      names.push_back(k.name);
      defaults.push_back(k.default_value);
      helps.push_back(k.help);
    }
    text_ = face_text(name, names, defaults, positional_, helps, returns, summary, more);
  }

  // The arguments of a call: each keyword's value, or its default, taken in the rows' order.
  Taken<T> take(const py::args& args, const py::kwargs& kwargs, T into = T()) const {
    const std::vector<std::pair<py::object, bool>> values = bind(text_, args, kwargs);
    std::string history = "o3avk." + text_.name + "(";
    std::string separator;
    for (std::size_t i = 0; i < keywords_.size(); ++i) {
      const Keyword<T>& k = keywords_[i];
      const auto& [value, given] = values[i];
      k.take(value, into);
      if (i < positional_ && k.default_value == nullptr) {
        history += separator + shown(value);
      } else if (k.default_value == nullptr) {
        history += separator + k.name + "=" + shown(value);
      } else if (k.recorded && given && !is_default(value, text_.defaults[i])) {
        history += separator + k.name + "=" + shown(value);
      } else {
        continue;
      }
      separator = ", ";
    }
    return {std::move(into), history + ")"};
  }

  const std::string& doc() const { return text_.doc; }
  const Keywords<T>& keywords() const { return keywords_; }

  // "o3avk.Station('folder', latitude=45.5, ...)": the first keyword's value, then each other
  // keyword's that has one by its name.
  std::string repr(const T& from) const {
    std::string text = "o3avk." + text_.name + "(";
    for (std::size_t i = 0; i < keywords_.size(); ++i) {
      if (keywords_[i].value == nullptr) continue;
      const std::string value = py::repr(keywords_[i].value(from)).template cast<std::string>();
      text += i == 0 ? value : std::string(", ") + keywords_[i].name + "=" + value;
    }
    return text + ")";
  }

 private:
  bool named(const char* name) const {
    for (const Keyword<T>& k : keywords_)
      if (std::string(k.name) == name) return true;
    return false;
  }

  Keywords<T> keywords_;
  std::size_t positional_;
  FaceText text_;
};

// The keyword `name` of a group, for a call that takes it in another place (positionally).
template <class T>
Keyword<T> keyword_named(const Keywords<T>& group, const std::string& name) {
  for (const Keyword<T>& k : group)
    if (k.name == name) return k;
  throw std::logic_error("no keyword " + name);
}

}  // namespace o3avk::python
