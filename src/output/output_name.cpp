#include "output/output_name.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "files/errors.hpp"
#include "files/system_calls.hpp"

namespace o3avk::output {

namespace fs = std::filesystem;

namespace {

// Links are followed at most as far as the system follows them (its own limit is 40).
constexpr int max_links = 40;

// `path` with every link of its folder resolved, the last part left as it is: the link itself,
// where it is one, is what the next step reads.
fs::path resolved_folder(const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  const fs::path last = normal.filename();
  std::error_code error;
  if (last.empty() || last == "." || last == "..") {
    const fs::path whole = fs::weakly_canonical(normal, error);
    return error ? normal : whole;
  }
  const fs::path folder = fs::weakly_canonical(normal.parent_path(), error);
  return error ? normal : folder / last;
}

bool in_system_tree(const fs::path& path) {
  auto part = path.begin();
  if (part == path.end() || *part != "/" || ++part == path.end()) return false;
  return *part == "dev" || *part == "proc" || *part == "sys";
}

std::optional<int> number_of(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::atoi(text.c_str());
}

// The descriptor of this process that `path` names, as /proc/self/fd/N, /dev/fd/N or, once
// resolved, /proc/<pid>/fd/N and /proc/<pid>/task/<tid>/fd/N do.
std::optional<int> own_descriptor(const fs::path& written, const fs::path& resolved) {
  const fs::path folder = written.lexically_normal().parent_path();
  if (folder == "/proc/self/fd" || folder == "/proc/thread-self/fd" || folder == "/dev/fd")
    return number_of(written.filename().string());
  const std::string pid = "/proc/" + std::to_string(::getpid());
  const std::string parent = resolved.parent_path().string();
  const bool in_task = parent.rfind(pid + "/task/", 0) == 0 && parent.substr(parent.size() - 3) == "/fd";
  const bool own = parent == pid + "/fd" || in_task;
  return own ? number_of(resolved.filename().string()) : std::nullopt;
}

std::string descriptor_name(int fd) {
  if (fd == 0) return "standard input";
  if (fd == 1) return "standard output";
  if (fd == 2) return "standard error";
  return "descriptor " + std::to_string(fd);
}

// Where the folder `dir_fd` stands, or nothing where the system does not say.
fs::path folder_of(int dir_fd) {
  std::error_code error;
  if (dir_fd == AT_FDCWD) {
    fs::path here = fs::current_path(error);
    return error ? fs::path() : here;
  }
  fs::path there = fs::read_symlink("/proc/self/fd/" + std::to_string(dir_fd), error);
  return error ? fs::path() : there;
}

bool geoms(Content content) { return content == Content::hdf5 || content == Content::hdf4; }

std::string advice(Content content) {
  return content == Content::netcdf  ? "the product is written only to a file; choose a file name"
         : content == Content::table ? "the table is written only to a file; choose a file name"
         : geoms(content)            ? "the GEOMS file is written only to a file; choose a file name"
                                     : "an output is written only to a file";
}

// Refuses a name that is a link in or into /dev, /proc or /sys: /dev/stdout, a link to
// /proc/self/fd/1, a link to /dev/shm. Replacing one would replace the system's link, or write
// where no file of a folder stands.
void check_links(int dir_fd, const char* file, const std::string& name, Content content) {
  auto link_text = [](int at_fd, const char* link) -> std::optional<fs::path> {
    char buffer[4096];
    const ssize_t n = ::readlinkat(at_fd, link, buffer, sizeof buffer);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof buffer) return std::nullopt;
    return fs::path(std::string(buffer, static_cast<std::size_t>(n)));
  };
  const std::optional<fs::path> first = link_text(dir_fd, file);  // where the name itself points
  if (!first) return;
  fs::path at = resolved_folder(folder_of(dir_fd) / file);
  bool system = in_system_tree(at);
  std::optional<int> descriptor = own_descriptor(file, at);
  std::optional<fs::path> text = first;
  for (int step = 0; step < max_links && text && !descriptor; ++step) {
    const fs::path written = text->is_absolute() ? *text : at.parent_path() / *text;
    at = resolved_folder(written);
    system = system || in_system_tree(at);
    descriptor = own_descriptor(written, at);
    text = link_text(AT_FDCWD, at.c_str());
  }
  if (!system && !descriptor) return;
  throw OutputError(name + ": is not a regular file of a folder (a link to " + files::shown_text(first->string()) +
                    (descriptor ? ", " + descriptor_name(*descriptor) : "") + "): " + advice(content));
}

// Refuses a name for a file that the process holds open: its standard output (`--netcdf f.nc >
// f.nc`), a file that a caller of the library has open.
void check_not_open(int dir_fd, const char* file, const std::string& name, Content content) {
  struct stat target {};
  if (::fstatat(dir_fd, file, &target, 0) != 0 || !S_ISREG(target.st_mode)) return;
  auto is_target = [&](int fd) {
    struct stat open {};
    return ::fstat(fd, &open) == 0 && open.st_dev == target.st_dev && open.st_ino == target.st_ino;
  };
  std::optional<int> held;
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::optional<int> fd = number_of(entry->d_name);
      if (fd && *fd != ::dirfd(listing) && is_target(*fd)) {
        held = *fd;
        break;
      }
    }
    ::closedir(listing);
  } else {
    for (int fd = 0; fd <= 2 && !held; ++fd)
      if (is_target(fd)) held = fd;
  }
  if (!held) return;
  throw OutputError(name + ": is open in this process as " + descriptor_name(*held) + ": " +
                    (content == Content::netcdf ? "the product"
                     : geoms(content)           ? "the GEOMS file"
                                                : "an output") +
                    " is never written onto a file the process holds open; " +
                    (*held > 2 ? "close it or choose another name" : "choose another name"));
}

// The first bytes of HDF5 files, and of HDF4's.
constexpr std::string_view hdf5_signature("\x89HDF\r\n\x1a\n", 8);
constexpr std::string_view hdf4_signature("\x0e\x03\x13\x01", 4);

// The first bytes of the netCDF formats: classic, 64-bit offset and CDF-5, and HDF5's, which
// netCDF-4 files begin with.
bool netcdf_signature(std::string_view head) {
  if (head.substr(0, hdf5_signature.size()) == hdf5_signature) return true;
  return head.size() >= 4 && head.substr(0, 3) == "CDF" && (head[3] == 1 || head[3] == 2 || head[3] == 5);
}

// The first bytes of `file`, as many as `head` holds (fewer where it is shorter); nothing where
// there is no such file.
std::optional<std::string> first_bytes(int dir_fd, const char* file, const std::string& name, std::size_t count,
                                       const char* what) {
  const int fd = files::retry_interrupted([&] { return ::openat(dir_fd, file, O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    files::fail_output(name, what, errno);
  }
  std::string head(count, '\0');
  try {
    head.resize(files::read_at(fd, head.data(), head.size(), 0, name));
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return head;
}

void check_netcdf(int dir_fd, const char* file, const std::string& name) {
  const std::optional<std::string> head =
      first_bytes(dir_fd, file, name, 8, "cannot be read to tell whether it is a netCDF file");
  if (!head || head->empty() || netcdf_signature(*head)) return;
  throw OutputError(name + ": is not a netCDF file, so the product does not replace it; choose another name");
}

// Only an earlier table of o3avk-compare's is replaced by its next one: --csv naming the
// settings, a table of the station's, a script, is refused before anything is written.
void check_table(int dir_fd, const char* file, const std::string& name) {
  const std::optional<std::string> head =
      first_bytes(dir_fd, file, name, comparison_table_start.size(),
                  "cannot be read to tell whether it is a table of o3avk-compare's");
  if (!head || head->empty() || *head == comparison_table_start) return;
  throw OutputError(name +
                    ": is not a table of o3avk-compare's (its first line begins \"station_index,station_product,\"), "
                    "so the table does not replace it; choose another name");
}

// A GEOMS file replaces only an earlier one of its format: an HDF5 file for template 007, an
// HDF4 file for 004 and 006. (By the signature alone: an archive's file of another template is
// one, and so is a netCDF-4 file; a station product, netCDF-3, is none.)
void check_hdf(int dir_fd, const char* file, const std::string& name, Content content) {
  const bool five = content == Content::hdf5;
  const std::string_view signature = five ? hdf5_signature : hdf4_signature;
  const std::string what = std::string("cannot be read to tell whether it is an ") + (five ? "HDF5" : "HDF4") + " file";
  const std::optional<std::string> head = first_bytes(dir_fd, file, name, signature.size(), what.c_str());
  if (!head || head->empty() || *head == signature) return;
  const std::string format = five ? "HDF5 file, so the GEOMS file (template 007, HDF5)"
                                  : "HDF4 file, so the GEOMS file (templates 004 and 006, HDF4)";
  throw OutputError(name + ": is not an " + format + " does not replace it; choose another name");
}

}  // namespace

void check_output_name(int dir_fd, const char* file, const std::string& name, Content content) {
  check_links(dir_fd, file, name, content);
  check_not_open(dir_fd, file, name, content);
  if (content == Content::netcdf) check_netcdf(dir_fd, file, name);
  if (content == Content::table) check_table(dir_fd, file, name);
  if (geoms(content)) check_hdf(dir_fd, file, name, content);
}

}  // namespace o3avk::output
