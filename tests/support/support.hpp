#pragma once
// Test fixtures: a scratch folder per test, files written into it, and the tool run there as a
// separate process.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "site/site_tables.hpp"
#include "synth.hpp"

namespace o3avk::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
// The lines of a text, each without its LF (a last line without one too).
std::vector<std::string> lines_of(const std::string& text);
// The records of a text output, each without its CR LF; a last line without one is itself,
// marked "missing CR LF: ".
std::vector<std::string> record_lines(const std::string& text);
// A program's --help as the README shows it: each line indented by four blanks, an empty one
// left empty.
std::string readme_block(const std::string& text);
// The names of the entries of a folder.
std::set<std::string> names_in(const std::filesystem::path& dir);

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `binary` (with `args`) in `dir`, capturing its standard output and standard error.
ToolRun run_in(const std::filesystem::path& dir, const std::string& binary, const std::string& args = "");
ToolRun run_tool(const std::filesystem::path& dir);

// A settings file with the given values, in the usual layout of labelled lines.
std::string settings_text(const std::string& wavelength, const std::string& lat, const std::string& lon,
                          const std::string& albedo_mode, const std::string& albedo, const std::string& meas_file,
                          const std::string& progress, const std::string& unit);

// The inputs of a run at the options' site, with only its two bands' tables: settings, the
// twelve maps, and `list` as the measurement file.
void write_site_inputs(const std::filesystem::path& dir, const synth::Options& options, const std::string& list);

// Whether `program` can be run (found on the PATH, or at that path).
bool have(const char* program);

#if O3AVK_HAVE_NETCDF
// A numeric variable of a netCDF file, whole, as doubles; empty where the file or the variable is
// not there.
std::vector<double> nc_variable(const std::filesystem::path& file, const char* name);
#endif

}  // namespace o3avk::testing
