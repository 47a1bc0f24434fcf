#include "geoms/hdf4_file.hpp"

#include <mfhdf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "files/errors.hpp"
#include "files/system_calls.hpp"
#include "files/text_file.hpp"

namespace o3avk::geoms {

namespace {

// The scratch file, removed with the object.
class Scratch {
 public:
  explicit Scratch(const std::string& shown) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string folder = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    path_ = folder + "/o3avk-geoms-XXXXXX";
    const int fd = ::mkstemp(path_.data());  // mode 0600, which the library's creation keeps
    if (fd < 0) {
      const int error = errno;
      path_.clear();
      throw IoError(shown + ": cannot be made as HDF4: no scratch file in " + folder + ": " + std::strerror(error),
                    error, shown);
    }
    ::close(fd);
  }
  ~Scratch() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Writer {
 public:
  explicit Writer(std::string shown) : shown_(std::move(shown)) {}
  void check(long status, const std::string& what) const {
    if (status == FAIL) {
      const char* said = HEstring(static_cast<hdf_err_code_t>(HEvalue(1)));
      throw IoError(shown_ + ": cannot be made as HDF4 (" + what + "): " + (said != nullptr ? said : "failed"));
    }
  }
  // A text attribute of exactly its characters (an empty one a single NUL: HDF4 holds no empty
  // attribute).
  void text_attribute(int32 object, const char* name, const std::string& value) const {
    const std::string stored = value.empty() ? std::string(1, '\0') : value;
    check(SDsetattr(object, name, DFNT_CHAR8, static_cast<int32>(stored.size()), stored.data()),
          std::string("the attribute ") + name);
  }
  void number_attribute(int32 object, const char* name, bool real, double value) const {
    const float single = static_cast<float>(value);
    check(real ? SDsetattr(object, name, DFNT_FLOAT32, 1, &single) : SDsetattr(object, name, DFNT_FLOAT64, 1, &value),
          std::string("the attribute ") + name);
  }

 private:
  std::string shown_;
};

// A scientific data set, its access ended with the object.
class DataSet {
 public:
  DataSet(int32 id, const Writer& w, const std::string& what) : id_(id) { w.check(id_, what); }
  ~DataSet() {
    if (id_ != FAIL) SDendaccess(id_);
  }
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;
  int32 id() const { return id_; }

 private:
  int32 id_;
};

}  // namespace

std::string hdf4_file(const Delivery& d, const TemplateVersion& t, const std::vector<GlobalAttribute>& attributes,
                      const std::string& shown) {
  static std::mutex library_in_use;  // the library keeps its state for the whole process
  const std::lock_guard one_at_a_time(library_in_use);
  const Scratch scratch(shown);
  const Writer w(shown);
  {
    const int32 file = SDstart(scratch.path().c_str(), DFACC_CREATE);
    w.check(file, "the file");
    struct Ended {
      int32 file;
      bool done = false;
      ~Ended() {
        if (!done) SDend(file);
      }
    } ended{file};
    for (const GlobalAttribute& a : attributes) w.text_attribute(file, a.name.c_str(), a.value);
    for (const GeomsVariable& v : geoms_variables()) {
      const std::string what = std::string("the variable ") + v.name;
      const VariableData data = variable_data(v, d, t);
      const bool text = v.type == ValueType::text;
      std::vector<int32> dims(data.shape.begin(), data.shape.end());
      std::vector<std::string> names;
      for (const char* name : v.dimension_names(t)) names.emplace_back(name);
      if (text) {
        // Characters along a dimension of the longest text's length, one of the variable's own.
        if (v.depend == Depend::constant) dims.clear(), names.clear();
        dims.push_back(static_cast<int32>(data.text_length));
        names.push_back(std::string(v.name) + "_LENGTH");
      }
      const int32 type = text ? DFNT_CHAR8 : v.type == ValueType::real ? DFNT_FLOAT32 : DFNT_FLOAT64;
      const DataSet set(SDcreate(file, v.name, type, static_cast<int32>(dims.size()), dims.data()), w, what);
      for (std::size_t i = 0; i < names.size(); ++i)
        w.check(SDsetdimname(SDgetdimid(set.id(), static_cast<intn>(i)), names[i].c_str()), what);
      std::vector<int32> start(dims.size(), 0);
      if (text) {
        std::string bytes;
        for (const std::string& one : data.texts) bytes += one + std::string(data.text_length - one.size(), '\0');
        w.check(SDwritedata(set.id(), start.data(), nullptr, dims.data(), bytes.data()), what);
      } else if (v.type == ValueType::real) {
        const std::vector<float> values(data.numbers.begin(), data.numbers.end());
        w.check(SDwritedata(set.id(), start.data(), nullptr, dims.data(), const_cast<float*>(values.data())), what);
      } else {
        w.check(SDwritedata(set.id(), start.data(), nullptr, dims.data(), const_cast<double*>(data.numbers.data())),
                what);
      }
      for (const auto& [name, value] : variable_texts(v, t, data)) w.text_attribute(set.id(), name, value);
      if (text) {
        for (const char* name : {"VAR_VALID_MIN", "VAR_VALID_MAX", "VAR_FILL_VALUE"})
          w.text_attribute(set.id(), name, "");
      } else {
        const bool real = v.type == ValueType::real;
        w.number_attribute(set.id(), "VAR_VALID_MIN", real, data.valid_min);
        w.number_attribute(set.id(), "VAR_VALID_MAX", real, data.valid_max);
        w.number_attribute(set.id(), "VAR_FILL_VALUE", real, v.fill);
      }
    }
    ended.done = true;
    w.check(SDend(file), "the file");
  }
  return files::read_text_file(scratch.path(), shown, {std::uint64_t{1} << 40, "an HDF4 file"});
}

}  // namespace o3avk::geoms
