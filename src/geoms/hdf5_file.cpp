#include "geoms/hdf5_file.hpp"

#include <hdf5.h>

#include <mutex>
#include <utility>

#include "files/errors.hpp"

namespace o3avk::geoms {

namespace {

// The innermost message of the library's error stack, which names what failed.
std::string library_message() {
  std::string message;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned n, const H5E_error2_t* e, void* text) -> herr_t {
        if (n == 0 && e->desc != nullptr) *static_cast<std::string*>(text) = e->desc;
        return 0;
      },
      &message);
  return message.empty() ? "the HDF5 library failed" : message;
}

// A handle of the library's, closed with the object.
class Handle {
 public:
  Handle(hid_t id, herr_t (*close)(hid_t), const std::string& what, const std::string& shown) : id_(id), close_(close) {
    if (id_ < 0) throw IoError(shown + ": cannot be made as HDF5 (" + what + "): " + library_message());
  }
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  Handle(Handle&& other) noexcept : id_(std::exchange(other.id_, -1)), close_(other.close_) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  hid_t id() const { return id_; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

class Writer {
 public:
  explicit Writer(std::string shown) : shown_(std::move(shown)) {}

  void check(herr_t status, const std::string& what) const {
    if (status < 0) throw IoError(shown_ + ": cannot be made as HDF5 (" + what + "): " + library_message());
  }
  // A fixed-length string type of `length` characters (1 at least), padded with NULs: HARP reads
  // such an attribute as exactly its characters, where a terminating NUL would count as one.
  Handle text_type(std::size_t length, const std::string& what) const {
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose, what, shown_);
    check(H5Tset_size(type.id(), length == 0 ? 1 : length), what);
    check(H5Tset_strpad(type.id(), H5T_STR_NULLPAD), what);
    return type;
  }
  void text_attribute(hid_t object, const char* name, const std::string& value) const {
    const std::string what = std::string("the attribute ") + name;
    const Handle type = text_type(value.size(), what);
    const Handle space(H5Screate(H5S_SCALAR), H5Sclose, what, shown_);
    const Handle attribute(H5Acreate2(object, name, type.id(), space.id(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose, what,
                           shown_);
    const std::string padded = value.empty() ? std::string(1, '\0') : value;
    check(H5Awrite(attribute.id(), type.id(), padded.data()), what);
  }
  void number_attribute(hid_t object, const char* name, hid_t file_type, double value) const {
    const std::string what = std::string("the attribute ") + name;
    const Handle space(H5Screate(H5S_SCALAR), H5Sclose, what, shown_);
    const Handle attribute(H5Acreate2(object, name, file_type, space.id(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose, what,
                           shown_);
    check(H5Awrite(attribute.id(), H5T_NATIVE_DOUBLE, &value), what);  // converted to the attribute's type
  }

 private:
  std::string shown_;
};

}  // namespace

std::string hdf5_file(const Delivery& d, const TemplateVersion& t, const std::vector<GlobalAttribute>& attributes,
                      const std::string& shown) {
  // The library is built without thread safety: one file at a time in the process.
  static std::mutex library_in_use;
  const std::lock_guard one_at_a_time(library_in_use);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // its messages come in the one line of ours
  const Writer w(shown);
  // In memory only (no backing store), the attributes kept in the order they are written.
  const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "its access", shown);
  w.check(H5Pset_fapl_core(access.id(), std::size_t{1} << 20, 0), "its memory");
  const Handle creation(H5Pcreate(H5P_FILE_CREATE), H5Pclose, "its creation", shown);
  w.check(H5Pset_attr_creation_order(creation.id(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED), "its creation");
  const Handle file(H5Fcreate("o3avk-geoms.h5", H5F_ACC_TRUNC, creation.id(), access.id()), H5Fclose, "the file",
                    shown);
  for (const GlobalAttribute& a : attributes) w.text_attribute(file.id(), a.name.c_str(), a.value);
  for (const GeomsVariable& v : geoms_variables()) {
    const std::string what = std::string("the variable ") + v.name;
    const VariableData data = variable_data(v, d, t);
    std::vector<hsize_t> dims(data.shape.begin(), data.shape.end());
    const Handle space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose, what, shown);
    const Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, what, shown);
    w.check(H5Pset_attr_creation_order(properties.id(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED), what);
    const bool text = v.type == ValueType::text;
    const hid_t number_type = v.type == ValueType::real ? H5T_IEEE_F32LE : H5T_IEEE_F64LE;
    const Handle type = w.text_type(text ? data.text_length : 1, what);
    const hid_t file_type = text ? type.id() : number_type;
    const Handle set(H5Dcreate2(file.id(), v.name, file_type, space.id(), H5P_DEFAULT, properties.id(), H5P_DEFAULT),
                     H5Dclose, what, shown);
    if (text) {
      std::string bytes;
      for (const std::string& one : data.texts) bytes += one + std::string(data.text_length - one.size(), '\0');
      w.check(H5Dwrite(set.id(), type.id(), H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()), what);
    } else {
      w.check(H5Dwrite(set.id(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.numbers.data()), what);
    }
    for (const auto& [name, value] : variable_texts(v, t, data)) w.text_attribute(set.id(), name, value);
    if (text) {
      for (const char* name : {"VAR_VALID_MIN", "VAR_VALID_MAX", "VAR_FILL_VALUE"})
        w.text_attribute(set.id(), name, "");
    } else {
      w.number_attribute(set.id(), "VAR_VALID_MIN", number_type, data.valid_min);
      w.number_attribute(set.id(), "VAR_VALID_MAX", number_type, data.valid_max);
      w.number_attribute(set.id(), "VAR_FILL_VALUE", number_type, v.fill);
    }
  }
  w.check(H5Fflush(file.id(), H5F_SCOPE_GLOBAL), "the file");
  const ssize_t size = H5Fget_file_image(file.id(), nullptr, 0);
  if (size < 0) w.check(-1, "the file's bytes");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (H5Fget_file_image(file.id(), bytes.data(), bytes.size()) != size) w.check(-1, "the file's bytes");
  return bytes;
}

}  // namespace o3avk::geoms
