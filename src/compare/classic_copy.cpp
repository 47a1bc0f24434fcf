#include "compare/classic_copy.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "files/errors.hpp"

#if O3AVK_HAVE_NETCDF
#include <netcdf.h>
#endif

namespace o3avk::compare {

bool is_hdf5(const std::string& path) {
  static constexpr char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
  char head[8] = {};
  std::ifstream file(path, std::ios::binary);
  return file.read(head, sizeof head) && std::memcmp(head, signature, sizeof head) == 0;
}

std::string ClassicCopy::shown_in(std::string message) const {
  for (std::size_t at = message.find(path_); at != std::string::npos; at = message.find(path_, at + shown_.size()))
    message.replace(at, path_.size(), shown_);
  return message;
}

ClassicCopy::~ClassicCopy() { ::unlink(path_.c_str()); }

#if O3AVK_HAVE_NETCDF

namespace {

// The CDF-2 type a netCDF-4 type is copied as. Every value of an unsigned byte or short fits the
// next wider signed type; uint, int64 and uint64 become doubles, exact for every uint and for
// 64-bit integers up to 2^53. That is all HARP would make of them: the comparison asks HARP for
// the quantities it reads as doubles (HarpProduct::derived), and a filter compares numbers of any
// type, so a count or a flag of int64, as numpy makes integers, reads the same either way.
nc_type classic_type(nc_type type) {
  switch (type) {
    case NC_UBYTE: return NC_SHORT;
    case NC_USHORT: return NC_INT;
    case NC_UINT:
    case NC_INT64:
    case NC_UINT64: return NC_DOUBLE;
    case NC_STRING: return NC_CHAR;
    default: return type;  // byte, char, short, int, float, double: CDF-2's own
  }
}

// A netCDF file open for the copy, closed (the copy abandoned) however the copy ends.
struct OpenFile {
  int id = -1;
  bool abandon = false;
  ~OpenFile() {
    if (id >= 0) abandon ? nc_abort(id) : nc_close(id);
  }
};

class Copier {
 public:
  explicit Copier(const std::string& shown) : shown_(shown) {}

  void copy(const std::string& from, const std::string& to) {
    int status = nc_open(from.c_str(), NC_NOWRITE, &in_.id);
    if (status != NC_NOERR) {
      in_.id = -1;
      throw IoError(shown_ + ": is an HDF5 file that HARP does not import and the netCDF library cannot open: " +
                    nc_strerror(status));
    }
    int format = 0, mode = 0;
    check(nc_inq_format_extended(in_.id, &format, &mode), "its format");
    if (format != NC_FORMATX_NC_HDF5)
      throw IoError(shown_ + ": is an HDF5 file that HARP does not import, and not netCDF-4 either");
    // Only a file the netCDF library wrote (it marks each with _NCProperties): others (h5py's, an
    // HDF5 writer's own) may hold fixed-length strings, on which the library's string reads
    // corrupt its heap.
    if (nc_inq_att(in_.id, NC_GLOBAL, "_NCProperties", nullptr, nullptr) != NC_NOERR)
      throw IoError(shown_ +
                    ": is an HDF5 file that HARP does not import and that the netCDF library did not write "
                    "(no _NCProperties): HARP's conventions are read from netCDF-3 and netCDF-4 files");
    int count = 0;
    check(nc_inq_varids(in_.id, &count, nullptr), "its variables");
    std::vector<int> variables(static_cast<std::size_t>(count));
    check(nc_inq_varids(in_.id, &count, variables.data()), "its variables");
    if (variables.empty() && groups_hold_variables(in_.id))
      throw IoError(shown_ + ": holds its variables in groups, which HARP's conventions do not have");

    status = nc_create(to.c_str(), NC_CLOBBER | NC_64BIT_OFFSET, &out_.id);
    if (status != NC_NOERR) {
      out_.id = -1;
      fail("creating it", status);
    }
    out_.abandon = true;
    int old_fill = 0;
    check(nc_set_fill(out_.id, NC_NOFILL, &old_fill), "the copy");  // every variable is written whole
    copy_dimensions();
    copy_attributes(NC_GLOBAL, NC_GLOBAL, NC_NAT, "its global attributes");
    std::vector<int> copies;
    for (const int v : variables) copies.push_back(define(v));
    check(nc_enddef(out_.id), "the copy");
    for (std::size_t v = 0; v < variables.size(); ++v) copy_values(variables[v], copies[v]);
    const int id = out_.id;
    out_.id = -1;
    check(nc_close(id), "the copy");
  }

 private:
  [[noreturn]] void fail(const std::string& what, int status) const {
    throw IoError(shown_ + ": is netCDF-4, and its netCDF-3 copy for HARP cannot be made: " + what + ": " +
                  nc_strerror(status));
  }
  void check(int status, const std::string& what) const {
    if (status != NC_NOERR) fail(what, status);
  }

  bool groups_hold_variables(int group) const {
    int count = 0;
    check(nc_inq_grps(group, &count, nullptr), "its groups");
    std::vector<int> groups(static_cast<std::size_t>(count));
    check(nc_inq_grps(group, &count, groups.data()), "its groups");
    for (const int g : groups) {
      int variables = 0;
      check(nc_inq_varids(g, &variables, nullptr), "its groups");
      if (variables > 0 || groups_hold_variables(g)) return true;
    }
    return false;
  }

  void copy_dimensions() {
    int count = 0;
    check(nc_inq_dimids(in_.id, &count, nullptr, 0), "its dimensions");
    std::vector<int> ids(static_cast<std::size_t>(count));
    check(nc_inq_dimids(in_.id, &count, ids.data(), 0), "its dimensions");
    for (const int d : ids) {
      char name[NC_MAX_NAME + 1] = {};
      std::size_t length = 0;
      check(nc_inq_dim(in_.id, d, name, &length), "its dimensions");
      // An empty dimension can only be CDF-2's unlimited one.
      check(nc_def_dim(out_.id, name, length == 0 ? NC_UNLIMITED : length, &dimensions_[d]),
            std::string("dimension ") + name);
    }
  }

  // The dimension string_<length> of the copy, as HARP names the one its strings of that length
  // take.
  int string_dimension(std::size_t length) {
    const std::string name = "string_" + std::to_string(length);
    int d = 0;
    if (nc_inq_dimid(out_.id, name.c_str(), &d) == NC_NOERR) {
      std::size_t found = 0;
      check(nc_inq_dimlen(out_.id, d, &found), "dimension " + name);
      if (found != length)
        throw IoError(shown_ + ": has a dimension " + name + " of length " + std::to_string(found) +
                      ", the name HARP's netCDF-3 form gives the strings of length " + std::to_string(length));
      return d;
    }
    check(nc_def_dim(out_.id, name.c_str(), length, &d), "dimension " + name);
    return d;
  }

  // The variable `v` defined in the copy, with its attributes; a string variable's text kept
  // for the data.
  int define(int v) {
    char name[NC_MAX_NAME + 1] = {};
    nc_type type = NC_NAT;
    int rank = 0;
    check(nc_inq_var(in_.id, v, name, &type, &rank, nullptr, nullptr), "a variable");
    std::vector<int> dims(static_cast<std::size_t>(rank));
    check(nc_inq_vardimid(in_.id, v, dims.data()), std::string("variable ") + name);
    if (type > NC_STRING)
      throw IoError(shown_ + ": variable " + name +
                    " is of a type of its own (compound, enum, vlen or opaque), which HARP does not read");
    std::vector<int> copied;
    std::size_t count = 1;
    for (const int d : dims) {
      std::size_t length = 0;
      check(nc_inq_dimlen(in_.id, d, &length), std::string("variable ") + name);
      count *= length;
      copied.push_back(dimensions_.at(d));
    }
    if (type == NC_STRING) {
      std::vector<char*> strings(count);
      if (count > 0) check(nc_get_var_string(in_.id, v, strings.data()), std::string("variable ") + name);
      std::size_t longest = 0;
      for (const char* s : strings) longest = std::max(longest, s != nullptr ? std::strlen(s) : 0);
      longest = std::max<std::size_t>(longest, 1);  // HARP's length for strings all empty
      std::vector<char>& text = text_[v];
      text.assign(count * longest, '\0');
      for (std::size_t i = 0; i < count; ++i)
        if (strings[i] != nullptr) std::memcpy(text.data() + i * longest, strings[i], std::strlen(strings[i]));
      if (count > 0) nc_free_string(count, strings.data());
      copied.push_back(string_dimension(longest));
    }
    int copy = 0;
    check(nc_def_var(out_.id, name, classic_type(type), static_cast<int>(copied.size()), copied.data(), &copy),
          std::string("variable ") + name);
    copy_attributes(v, copy, type, std::string("the attributes of ") + name);
    return copy;
  }

  // The attributes of `from` as attributes of `to`, a variable of type `type` (NC_NAT for the
  // global ones). Its _FillValue takes the variable's type in the copy.
  void copy_attributes(int from, int to, nc_type type, const std::string& what) {
    int count = 0;
    check(nc_inq_varnatts(in_.id, from, &count), what);
    for (int a = 0; a < count; ++a) {
      char name[NC_MAX_NAME + 1] = {};
      nc_type kind = NC_NAT;
      std::size_t length = 0;
      check(nc_inq_attname(in_.id, from, a, name), what);
      check(nc_inq_att(in_.id, from, name, &kind, &length), what);
      if (kind > NC_STRING)
        throw IoError(shown_ + ": attribute " + name + " is of a type of its own (compound, enum, vlen or opaque)");
      const bool fill = type != NC_NAT && std::strcmp(name, _FillValue) == 0;
      const std::string where = what + ": " + name;
      std::string text;
      switch (fill ? classic_type(type) : classic_type(kind)) {
        case NC_CHAR:
          if (kind == NC_STRING) {
            // Several strings one a line, as HARP keeps the lines of a history: none is lost,
            // and what HARP reads of an attribute (units, Conventions) is one string anyway.
            std::vector<char*> strings(length);
            check(nc_get_att_string(in_.id, from, name, strings.data()), where);
            for (std::size_t i = 0; i < length; ++i) {
              if (i > 0) text += '\n';
              if (strings[i] != nullptr) text += strings[i];
            }
            nc_free_string(length, strings.data());
          } else {
            text.resize(length);
            check(nc_get_att_text(in_.id, from, name, text.data()), where);
          }
          // A char variable's fill value is one character: a string variable's, its first.
          if (fill) text.resize(1);
          check(nc_put_att_text(out_.id, to, name, text.size(), text.data()), where);
          break;
        case NC_BYTE:
          attribute<signed char>(from, to, name, NC_BYTE, length, nc_get_att_schar, nc_put_att_schar, where);
          break;
        case NC_SHORT:
          attribute<short>(from, to, name, NC_SHORT, length, nc_get_att_short, nc_put_att_short, where);
          break;
        case NC_INT: attribute<int>(from, to, name, NC_INT, length, nc_get_att_int, nc_put_att_int, where); break;
        case NC_FLOAT:
          attribute<float>(from, to, name, NC_FLOAT, length, nc_get_att_float, nc_put_att_float, where);
          break;
        default: attribute<double>(from, to, name, NC_DOUBLE, length, nc_get_att_double, nc_put_att_double, where);
      }
    }
  }

  // An attribute read as T (the library converts it) and written as `type`.
  template <class T>
  void attribute(int from, int to, const char* name, nc_type type, std::size_t length,
                 int (*get)(int, int, const char*, T*),
                 int (*put)(int, int, const char*, nc_type, std::size_t, const T*), const std::string& where) {
    std::vector<T> values(std::max<std::size_t>(length, 1));
    check(get(in_.id, from, name, values.data()), where);
    check(put(out_.id, to, name, type, length, values.data()), where);
  }

  // The values of `from`, read whole as the copy's type (the library widens them), into `to`.
  void copy_values(int from, int to) {
    nc_type type = NC_NAT;
    check(nc_inq_vartype(out_.id, to, &type), "the copy");
    char name[NC_MAX_NAME + 1] = {};
    check(nc_inq_varname(in_.id, from, name), "a variable");
    int rank = 0;
    check(nc_inq_varndims(in_.id, from, &rank), name);
    std::vector<int> dims(static_cast<std::size_t>(rank));
    check(nc_inq_vardimid(in_.id, from, dims.data()), name);
    std::size_t count = 1;
    for (const int d : dims) {
      std::size_t length = 0;
      check(nc_inq_dimlen(in_.id, d, &length), name);
      count *= length;
    }
    if (count == 0) return;
    const std::string where = std::string("variable ") + name;
    if (const auto text = text_.find(from); text != text_.end()) {
      check(nc_put_var_text(out_.id, to, text->second.data()), where);
      return;
    }
    switch (type) {
      case NC_BYTE: values<signed char>(from, to, count, nc_get_var_schar, nc_put_var_schar, where); break;
      case NC_CHAR: values<char>(from, to, count, nc_get_var_text, nc_put_var_text, where); break;
      case NC_SHORT: values<short>(from, to, count, nc_get_var_short, nc_put_var_short, where); break;
      case NC_INT: values<int>(from, to, count, nc_get_var_int, nc_put_var_int, where); break;
      case NC_FLOAT: values<float>(from, to, count, nc_get_var_float, nc_put_var_float, where); break;
      default: values<double>(from, to, count, nc_get_var_double, nc_put_var_double, where);
    }
  }

  template <class T>
  void values(int from, int to, std::size_t count, int (*get)(int, int, T*), int (*put)(int, int, const T*),
              const std::string& where) {
    std::vector<T> buffer(count);
    check(get(in_.id, from, buffer.data()), where);
    check(put(out_.id, to, buffer.data()), where);
  }

  std::string shown_;
  OpenFile in_, out_;
  std::map<int, int> dimensions_;          // the file's dimension ids to the copy's
  std::map<int, std::vector<char>> text_;  // string variables' text, by the file's variable id
};

}  // namespace

ClassicCopy::ClassicCopy(const std::string& path, const std::string& shown) : shown_(shown) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
  std::string name = folder + "/o3avk-compare-XXXXXX";
  const int fd = ::mkstemp(name.data());  // mode 0600, which the library's creation keeps
  if (fd < 0) {
    const int error = errno;
    throw IoError(shown + ": is netCDF-4, and its netCDF-3 copy for HARP cannot be made in " + folder + ": " +
                      std::strerror(error),
                  error, shown);
  }
  ::close(fd);
  path_ = name;
  try {
    Copier(shown).copy(path, path_);
  } catch (...) {
    ::unlink(path_.c_str());
    throw;
  }
}

#else

ClassicCopy::ClassicCopy(const std::string&, const std::string& shown) : shown_(shown) {
  throw IoError(shown +
                ": is netCDF-4, which HARP does not import; this build lacks the netCDF library that copies "
                "it to netCDF-3 for HARP");
}

#endif

}  // namespace o3avk::compare
