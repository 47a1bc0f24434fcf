/*
 * Gives the tests a scratch folder, small file and text helpers, and a way to run a program
 * through the shell and look at what it left. A typical test makes a TempDir, fills it with
 * write_file or write_site_inputs, calls run_in on it, and then compares the ToolRun and the files
 * read back. Nothing is shared between calls except the folder on disk, so the TempDir must
 * outlive each run and read that uses its path.
 */
#include "support.hpp"

#if O3AVK_HAVE_NETCDF
#include <netcdf.h>
#endif

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "site/position.hpp"
#include "tables/bands.hpp"

namespace o3avk::testing {

TempDir::TempDir() {
  // mkdtemp overwrites the six X in place, so the pattern has to be a writable string of our own.
  std::string pattern = (std::filesystem::temp_directory_path() / "o3avk-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Owner rights are added first because a test may have taken them from the folder, which would
// stop its entries being removed. Both calls report through an error_code, so the destructor does
// not throw.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", since nothing follows the last LF.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

std::vector<std::string> record_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Only the pair ends a record: a lone LF or CR stays inside the line, where a comparison will
    // show it.
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back("missing CR LF: " + text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::string readme_block(const std::string& text) {
  std::string block;
  for (const std::string& line : lines_of(text)) block += (line.empty() ? "" : "    " + line) + "\n";
  return block;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

ToolRun run_in(const std::filesystem::path& dir, const std::string& binary, const std::string& args) {
  const std::string out_file = (dir / ".tool-stdout").string();
  const std::string err_file = (dir / ".tool-stderr").string();
  // `binary` may be a shell command of its own ("ulimit -f 20; exec tool").
  const bool quoted = binary.find(' ') == std::string::npos;
  const std::string program = quoted ? "'" + binary + "'" : binary;
  // The redirections open after the cd, so `dir` must be absolute. The braces make them cover
  // every command in `binary`, while `args` go to the last one.
  const std::string command =
      "cd '" + dir.string() + "' && { " + program + " " + args + "; } >'" + out_file + "' 2>'" + err_file + "'";
  const int raw = std::system(command.c_str());
  ToolRun result;
  // A shell ended by a signal gives -1, as when exec has put the tool in its place.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_file(out_file);
  result.err = read_file(err_file);
  std::error_code ignored;
  // Removed so that a later names_in(dir) sees only what the program left.
  std::filesystem::remove(out_file, ignored);
  std::filesystem::remove(err_file, ignored);
  return result;
}

ToolRun run_tool(const std::filesystem::path& dir) { return run_in(dir, O3AVK_BINARY); }

std::string settings_text(const std::string& wavelength, const std::string& lat, const std::string& lon,
                          const std::string& albedo_mode, const std::string& albedo, const std::string& meas_file,
                          const std::string& progress, const std::string& unit) {
  // Values go in verbatim, so a test can also pass malformed ones.
  return "o3avk run settings\n"
         "------------------\n"
         "wavelength (nm)\n" +
         wavelength +
         "\n"
         "latitude (deg N)\n" +
         lat +
         "\n"
         "longitude (deg E)\n" +
         lon +
         "\n"
         "albedo mode (1 maps, 2 fixed)\n" +
         albedo_mode +
         "\n"
         "ground albedo\n" +
         albedo +
         "\n"
         "measurement file\n" +
         meas_file +
         "\n"
         "progress echo (1 on)\n" +
         progress +
         "\n"
         "unit (0 vmr, 1 molec/cm3)\n" +
         unit + "\n";
}

void write_site_inputs(const std::filesystem::path& dir, const synth::Options& options, const std::string& list) {
  // A band_index of 7 asks for the tables of bands 7 and 8.
  const int k = site::locate_site(options.latitude, options.longitude).band_index;
  synth::write_inputs(dir, options, true, {k, k + 1});
  // Written last, so `list` is what stands under that name.
  write_file(dir / options.measurement_file, list);
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

#if O3AVK_HAVE_NETCDF
std::vector<double> nc_variable(const std::filesystem::path& file, const char* name) {
  int ncid = 0, var = 0, n_dims = 0;
  std::vector<double> values;
  if (nc_open(file.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return values;
  if (nc_inq_varid(ncid, name, &var) == NC_NOERR && nc_inq_varndims(ncid, var, &n_dims) == NC_NOERR) {
    int dims[NC_MAX_VAR_DIMS] = {};
    nc_inq_vardimid(ncid, var, dims);
    // Starting from 1 lets a variable without dimensions read as one value; 732 by 60 gives 43920.
    std::size_t size = 1;
    for (int d = 0; d < n_dims; ++d) {
      std::size_t length = 0;
      nc_inq_dimlen(ncid, dims[d], &length);
      size *= length;
    }
    values.resize(size);
    nc_get_var_double(ncid, var, values.data());
  }
  nc_close(ncid);
  return values;
}
#endif

}  // namespace o3avk::testing
