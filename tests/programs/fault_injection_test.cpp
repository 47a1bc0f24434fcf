// Faults injected into runs of the tool as a process, in a synthetic folder that holds an earlier
// run's outputs: damaged inputs, outputs that cannot be replaced, resource limits, signals at
// any moment, a full device for the echo, two runs at once. Every row checks the exit status and
// the message, that the outputs are the earlier pair or the new pair (never one of each), and
// that the folder holds nothing else afterwards.

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/errors.hpp"
#include "output/commit_journal.hpp"
#include "output/output_set.hpp"
#include "output/record_layout.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const char* const avk_name = "o3_avk_output.dat";
const char* const prof_name = "o3_prof_output.dat";

std::string list_of(int n) {
  std::string list;
  for (int k = 0; k < n; ++k)
    list += "2020 " + std::to_string(1 + k % 365) + ".25 " + std::to_string(150 + k % 400) + "\n";
  return list;
}

// A folder at 45.5 N (bands 14 and 15) where a run has already written its outputs, and the
// pair a run on its current inputs writes.
struct Station {
  TempDir dir;
  std::string avk_before, prof_before;
  std::set<std::string> names_before;

  explicit Station(int measurements = 40, int progress = 0) {
    synth::Options o;
    o.progress_option = progress;
    testing::write_site_inputs(dir.path(), o, list_of(measurements));
    const auto run = testing::run_tool(dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    remember();
  }
  void remember() {
    avk_before = read_file(dir / avk_name);
    prof_before = read_file(dir / prof_name);
    names_before = names_in(dir.path());
  }
  // The pair a run on the folder's inputs as they are now writes, from a copy of the folder.
  std::pair<std::string, std::string> new_pair() const {
    TempDir copy;
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::copy(entry.path(), copy / entry.path().filename());
    const auto run = testing::run_tool(copy.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return {read_file(copy / avk_name), read_file(copy / prof_name)};
  }
  bool earlier_pair() const {
    return read_file(dir / avk_name) == avk_before && read_file(dir / prof_name) == prof_before;
  }
  bool pair_is(const std::pair<std::string, std::string>& pair) const {
    return read_file(dir / avk_name) == pair.first && read_file(dir / prof_name) == pair.second;
  }
  // Nothing but what was there before, plus the outputs.
  void expect_nothing_left(const std::string& row) const {
    std::set<std::string> names = names_in(dir.path());
    std::set<std::string> expected = names_before;
    expected.insert(avk_name);
    expected.insert(prof_name);
    for (const std::string& name : names)
      EXPECT_TRUE(expected.count(name) || name == "measurements.dat") << row << ": left behind " << name;
  }
};

// The sanitizers reserve far more address space than any limit these tests set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

std::string tool() { return std::string("exec '") + O3AVK_BINARY + "'"; }
// The tool stopped after a minute, where a fault would have it wait for ever (a FIFO's writer).
std::string guarded_tool() { return std::string("exec timeout -k 5 60 '") + O3AVK_BINARY + "'"; }

void truncate_half(const fs::path& file) {
  const std::string text = read_file(file);
  write_file(file, text.substr(0, text.size() / 2));
}
void prepend(const fs::path& file, const std::string& text) { write_file(file, text + read_file(file)); }
// An edit in place: the file keeps its inode.
void append_file(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}
std::string inode_of(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "0";
}
std::string size_of(const fs::path& file) { return std::to_string(fs::file_size(file)); }

TEST(FaultInjection, DamagedInputsLeaveTheEarlierPair) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> damage;
    int status;
    const char* message;  // "" where the run succeeds and writes the new pair
  } rows[] = {
      {"settings missing", [](const fs::path& d) { fs::remove(d / "input_file_o3_avk.dat"); }, 1,
       "o3avk: input_file_o3_avk.dat: cannot be opened: No such file or directory (a run needs a station folder: "
       "the current one, or -C DIR)\n"},
      {"settings empty", [](const fs::path& d) { write_file(d / "input_file_o3_avk.dat", ""); }, 1,
       "o3avk: input_file_o3_avk.dat: end of file after line 0 during a read: expected one more line\n"},
      {"settings truncated", [](const fs::path& d) { truncate_half(d / "input_file_o3_avk.dat"); }, 1,
       "o3avk: input_file_o3_avk.dat: end of file after line 7 during a read: expected 1 value, found 0\n"},
      {"settings malformed",
       [](const fs::path& d) {
         std::string t = read_file(d / "input_file_o3_avk.dat");
         t.replace(t.find("\n494\n"), 5, "\n494nm\n");
         write_file(d / "input_file_o3_avk.dat", t);
       },
       1, "o3avk: input_file_o3_avk.dat, line 4: malformed number: expected a real, found '494nm'\n"},
      {"list missing", [](const fs::path& d) { fs::remove(d / "measurements.dat"); }, 1,
       "o3avk: measurements.dat: cannot be opened: No such file or directory\n"},
      {"list empty", [](const fs::path& d) { write_file(d / "measurements.dat", ""); }, 0, ""},
      {"list truncated", [](const fs::path& d) { truncate_half(d / "measurements.dat"); }, 0,
       "o3avk: warning: measurements.dat, line 21: the file ends after 1 of a measurement's 3 numbers (year, day, "
       "column); the incomplete measurement is dropped\n"},
      {"list malformed", [](const fs::path& d) { write_file(d / "measurements.dat", list_of(5) + "2016 1O 300\n"); }, 1,
       "o3avk: measurements.dat, line 6: malformed number: expected a real, found '1O'\n"},
      {"list with a line that loses its column",
       [](const fs::path& d) { write_file(d / "measurements.dat", list_of(5) + "2016 80.5\n" + list_of(5)); }, 1,
       "o3avk: measurements.dat, line 7: the measurement (year, day, column) begun on line 6 ends here before '1.25 "
       "150', which no measurement would read\n"},
      {"list with decimal commas", [](const fs::path& d) { write_file(d / "measurements.dat", "2013 178,01 185,2\n"); },
       1,
       "o3avk: measurements.dat, line 1: found '178,01', a number with a decimal comma: the decimal separator is a "
       "point, and a comma separates values\n"},
      {"settings with a decimal comma",
       [](const fs::path& d) {
         std::string t = read_file(d / "input_file_o3_avk.dat");
         t.replace(t.find("\n45.5\n"), 6, "\n45,5\n");
         write_file(d / "input_file_o3_avk.dat", t);
       },
       2,
       "o3avk: input_file_o3_avk.dat, line 6: latitude '45,5' is written with a decimal comma: the decimal separator "
       "is a point\n"},
      {"settings naming the list with a NUL byte",
       [](const fs::path& d) {
         std::string t = read_file(d / "input_file_o3_avk.dat");
         t.replace(t.find("measurements.dat"), 16, std::string("measurements.dat\0junk", 21));
         write_file(d / "input_file_o3_avk.dat", t);
       },
       1,
       "o3avk: input_file_o3_avk.dat, line 14: expected the name of the measurement file, found "
       "'measurements.dat\\x00junk', which holds a NUL byte\n"},
      {"kernel table missing", [](const fs::path& d) { fs::remove(d / "o3_avk_lat_15.dat"); }, 1,
       "o3avk: o3_avk_lat_15.dat: cannot be opened: No such file or directory\n"},
      {"kernel table empty", [](const fs::path& d) { write_file(d / "o3_avk_lat_15.dat", ""); }, 1,
       "o3avk: o3_avk_lat_15.dat: end of file after line 0 during a read: expected one more line\n"},
      {"kernel table truncated", [](const fs::path& d) { truncate_half(d / "o3_avk_lat_15.dat"); }, 1,
       "o3avk: o3_avk_lat_15.dat: end of file after line 660 during a read: expected one more line\n"},
      {"kernel table malformed", [](const fs::path& d) { prepend(d / "o3_avk_lat_14.dat", "title\n1e19 0.5 O.5\n"); },
       1, "o3avk: o3_avk_lat_14.dat, line 2: malformed number: expected a real, found 'O.5'\n"},
      {"climatology missing", [](const fs::path& d) { fs::remove(d / "o3_prof_lat_14.dat"); }, 1,
       "o3avk: o3_prof_lat_14.dat: cannot be opened: No such file or directory\n"},
      {"climatology empty", [](const fs::path& d) { write_file(d / "o3_prof_lat_14.dat", ""); }, 1,
       "o3avk: o3_prof_lat_14.dat: end of file after line 0 during a read: expected one more line\n"},
      {"climatology truncated", [](const fs::path& d) { truncate_half(d / "o3_prof_lat_15.dat"); }, 1,
       "o3avk: o3_prof_lat_15.dat: end of file after line 660 during a read: expected one more line\n"},
      {"climatology malformed", [](const fs::path& d) { prepend(d / "o3_prof_lat_15.dat", "title\n1e19 1e12 x\n"); }, 1,
       "o3avk: o3_prof_lat_15.dat, line 2: malformed number: expected a real, found 'x'\n"},
      {"map missing", [](const fs::path& d) { fs::remove(d / "albedo_12_494nm.dat"); }, 1,
       "o3avk: albedo_12_494nm.dat: cannot be opened: No such file or directory\n"},
      {"map empty", [](const fs::path& d) { write_file(d / "albedo_01_494nm.dat", ""); }, 1,
       "o3avk: albedo_01_494nm.dat: end of file after line 0 during a read: expected 180 values, found 0\n"},
      {"map truncated",
       [](const fs::path& d) {
         const std::string t = read_file(d / "albedo_03_494nm.dat");
         write_file(d / "albedo_03_494nm.dat", t.substr(0, t.rfind('\n', t.size() - 2) + 1));
       },
       1, "o3avk: albedo_03_494nm.dat: end of file after line 359 during a read: expected 180 values, found 0\n"},
      {"map malformed", [](const fs::path& d) { prepend(d / "albedo_07_494nm.dat", "0.1 0.2 O.3\n"); }, 1,
       "o3avk: albedo_07_494nm.dat, line 1: malformed number: expected a real, found 'O.3'\n"},
      // Inputs that are not regular files, refused before a read could wait or run on.
      {"settings a FIFO",
       [](const fs::path& d) {
         fs::remove(d / "input_file_o3_avk.dat");
         ::mkfifo((d / "input_file_o3_avk.dat").c_str(), 0644);
       },
       1, "o3avk: input_file_o3_avk.dat: cannot be read: it is a FIFO, not a regular file\n"},
      {"kernel table a FIFO without a writer",
       [](const fs::path& d) {
         fs::remove(d / "o3_avk_lat_14.dat");
         ::mkfifo((d / "o3_avk_lat_14.dat").c_str(), 0644);
       },
       1, "o3avk: o3_avk_lat_14.dat: cannot be read: it is a FIFO, not a regular file\n"},
      {"climatology a link to /dev/null",
       [](const fs::path& d) {
         fs::remove(d / "o3_prof_lat_14.dat");
         fs::create_symlink("/dev/null", d / "o3_prof_lat_14.dat");
       },
       1, "o3avk: o3_prof_lat_14.dat: cannot be read: it is a character device, not a regular file\n"},
      // Files far larger than their layout, refused before they are read (sparse: no disk taken).
      {"map of 3 GB", [](const fs::path& d) { fs::resize_file(d / "albedo_07_494nm.dat", std::uintmax_t{3} << 30); }, 1,
       "o3avk: albedo_07_494nm.dat: 3221225472 bytes, more than the 135659520 that an albedo map (360 rows of 180 "
       "values) could take; is it one?\n"},
      {"kernel table one byte beyond its bound",
       [](const fs::path& d) { fs::resize_file(d / "o3_avk_lat_15.dat", 160727041); }, 1,
       "o3avk: o3_avk_lat_15.dat: 160727041 bytes, more than the 160727040 that a kernel table (120 blocks of a title "
       "and 10 rows of 61 numbers) could take; is it one?\n"},
      // Lines no text file of the tool's holds.
      {"climatology with a title beyond 1 MiB",
       [](const fs::path& d) { prepend(d / "o3_prof_lat_15.dat", std::string((1 << 20) + 1, '=') + "\n"); }, 1,
       "o3avk: o3_prof_lat_15.dat, line 1: a line longer than 1 MiB, which no climatology holds; is it a text file?\n"},
      {"list /dev/zero",
       [](const fs::path& d) {
         std::string t = read_file(d / "input_file_o3_avk.dat");
         t.replace(t.find("\nmeasurements.dat\n"), 18, "\n/dev/zero\n");
         write_file(d / "input_file_o3_avk.dat", t);
       },
       1, "o3avk: /dev/zero, line 1: a line longer than 1 MiB, which no measurement list holds; is it a text file?\n"},
      {"list with a line beyond 1 MiB",
       [](const fs::path& d) {
         write_file(d / "measurements.dat",
                    list_of(5) + "2016 80.5" + std::string(1 << 20, ' ') + "300\n" + list_of(5));
       },
       1,
       "o3avk: measurements.dat, line 6: a line longer than 1 MiB, which no measurement list holds; is it a text "
       "file?\n"},
  };
  for (const auto& row : rows) {
    Station station;
    row.damage(station.dir.path());
    const auto expected = row.status == 0 ? station.new_pair() : std::pair<std::string, std::string>{};
    const auto run = testing::run_in(station.dir.path(), guarded_tool());
    EXPECT_EQ(run.status, row.status) << row.name;
    EXPECT_EQ(run.err, row.message) << row.name;
    EXPECT_TRUE(row.status == 0 ? station.pair_is(expected) : station.earlier_pair()) << row.name;
    station.expect_nothing_left(row.name);
  }
}

// Every file in the folder and below: a regular file by a checksum of its bytes, a link by
// where it points, anything else by its kind.
std::map<std::string, std::string> checksums(const fs::path& dir) {
  std::map<std::string, std::string> sums;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    if (entry.is_symlink())
      sums[name] = "link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      sums[name] = std::to_string(std::hash<std::string>{}(read_file(entry.path())));
    else
      sums[name] = entry.is_directory() ? "folder" : "special";
  }
  return sums;
}

// A line of a table or map file with its `field`-th number (0-based) replaced.
void replace_number(const fs::path& file, int line, int field, const std::string& number) {
  std::istringstream in(read_file(file));
  std::string text, l;
  for (int n = 1; std::getline(in, l); ++n) {
    if (n == line) {
      std::istringstream fields(l);
      std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
      f.at(static_cast<std::size_t>(field)) = number;
      l.clear();
      for (const std::string& x : f) l += x + " ";
    }
    text += l + "\n";
  }
  write_file(file, text);
}

// Runs whose names, settings or descriptors would have destroyed a file of the user's, and
// tables holding what is not data. A refused run leaves every file as it was, checksum for
// checksum; a run that goes on replaces only its outputs, and writes no NaN or infinity.
TEST(FaultInjection, NoFileIsDestroyed) {
  const bool root = ::geteuid() == 0;
  // The folder is at 45.5 N, 7.25 E: bands 14 and 15, and in the maps the longitude row 187
  // (6.5 E) and the latitude column 136 (45.5 N) are the cells the site's albedo starts from.
  auto list_named = [](const std::string& name) {
    return [name](const fs::path& d) {
      std::string t = read_file(d / "input_file_o3_avk.dat");
      t.replace(t.find("\nmeasurements.dat\n"), 18, "\n" + name + "\n");
      write_file(d / "input_file_o3_avk.dat", t);
    };
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string args;
    int status;
    std::string message;
  } rows[] = {
      {"--netcdf names a kernel table", [](const fs::path&) {}, "--netcdf o3_avk_lat_14.dat", 2,
       "o3avk: --netcdf: o3_avk_lat_14.dat is the kernel table o3_avk_lat_14.dat, which the run reads; the product "
       "needs a name of its own\n"},
      {"--netcdf names the settings", [](const fs::path&) {}, "--netcdf input_file_o3_avk.dat", 2,
       "o3avk: --netcdf: input_file_o3_avk.dat is the settings file input_file_o3_avk.dat, which the run reads; the "
       "product needs a name of its own\n"},
      {"--netcdf names the list", [](const fs::path&) {}, "--netcdf measurements.dat", 2,
       "o3avk: --netcdf: measurements.dat is the measurement list measurements.dat, which the run reads; the product "
       "needs a name of its own\n"},
      {"--netcdf names a map by another path", [](const fs::path& d) { fs::create_directory(d / "sub"); },
       "--netcdf sub/../albedo_07_494nm.dat", 2,
       "o3avk: --netcdf: sub/../albedo_07_494nm.dat is the albedo map albedo_07_494nm.dat, which the run reads; the "
       "product needs a name of its own\n"},
      {"--netcdf names a link to a climatology",
       [](const fs::path& d) { fs::create_symlink("o3_prof_lat_15.dat", d / "k.nc"); }, "--netcdf k.nc", 2,
       "o3avk: --netcdf: k.nc is the climatology o3_prof_lat_15.dat, which the run reads; the product needs a name of "
       "its own\n"},
      {"--netcdf names a hard link to a map",
       [](const fs::path& d) { fs::create_hard_link(d / "albedo_12_494nm.dat", d / "h.nc"); }, "--netcdf h.nc", 2,
       "o3avk: --netcdf: h.nc is the albedo map albedo_12_494nm.dat, which the run reads; the product needs a name of "
       "its own\n"},
      {"--netcdf names a text output", [](const fs::path&) {}, "--netcdf o3_prof_output.dat", 2,
       "o3avk: --netcdf: o3_prof_output.dat is the profile output o3_prof_output.dat, which the run replaces; the "
       "product needs a name of its own\n"},
      {"--netcdf names a text output not written yet",
       [](const fs::path& d) {
         fs::remove(d / avk_name);
         fs::remove(d / prof_name);
       },
       "--netcdf ./o3_avk_output.dat", 2,
       "o3avk: --netcdf: ./o3_avk_output.dat is the kernel output o3_avk_output.dat, which the run replaces; the "
       "product needs a name of its own\n"},
      {"--netcdf names the list named in the settings",
       [=](const fs::path& d) {
         fs::rename(d / "measurements.dat", d / "p.nc");
         list_named("p.nc")(d);
       },
       "--netcdf p.nc", 2,
       "o3avk: --netcdf: p.nc is the measurement list p.nc, which the run reads; the product needs a name of its "
       "own\n"},
      {"the list is an output", list_named(avk_name), "", 1,
       "o3avk: input_file_o3_avk.dat, line 14: the measurement list o3_avk_output.dat is the kernel output "
       "o3_avk_output.dat, which the run replaces; the list needs a file of its own\n"},
      {"the list is a link to an output",
       [=](const fs::path& d) {
         fs::create_symlink(prof_name, d / "old.dat");
         list_named("old.dat")(d);
       },
       "", 1,
       "o3avk: input_file_o3_avk.dat, line 14: the measurement list old.dat is the profile output "
       "o3_prof_output.dat, which the run replaces; the list needs a file of its own\n"},
      {"the list is a kernel table", list_named("o3_avk_lat_15.dat"), "", 1,
       "o3avk: input_file_o3_avk.dat, line 14: the measurement list o3_avk_lat_15.dat is the kernel table "
       "o3_avk_lat_15.dat, which the run reads as well; the list needs a file of its own\n"},
      {"--netcdf names a FIFO", [](const fs::path& d) { ::mkfifo((d / "f.nc").c_str(), 0644); }, "--netcdf f.nc", 1,
       "o3avk: f.nc: cannot be replaced: it is a FIFO, not a regular file\n"},
      {"--netcdf names a link to /dev/null", [](const fs::path& d) { fs::create_symlink("/dev/null", d / "null.nc"); },
       "--netcdf null.nc", 1, "o3avk: null.nc: cannot be replaced: it is a character device, not a regular file\n"},
      // As root, a device node of the folder's own stands for /dev/null itself.
      {"--netcdf names a device",
       [root](const fs::path& d) {
         if (root)
           ::mknod((d / "dev.nc").c_str(), S_IFCHR | 0666, ::makedev(1, 3));
         else
           fs::create_symlink("/dev/zero", d / "dev.nc");
       },
       "--netcdf dev.nc", 1, "o3avk: dev.nc: cannot be replaced: it is a character device, not a regular file\n"},
      {"the kernel output is a FIFO",
       [](const fs::path& d) {
         fs::remove(d / avk_name);
         ::mkfifo((d / avk_name).c_str(), 0644);
       },
       "", 1, "o3avk: o3_avk_output.dat: cannot be replaced: it is a FIFO, not a regular file\n"},
      // As root, replacing /dev/stdout, a link to /proc/self/fd/1, would replace the system's link.
      {"--netcdf names a link to standard output",
       [](const fs::path& d) { fs::create_symlink("/proc/self/fd/1", d / "out.nc"); }, "--netcdf out.nc", 1,
       "o3avk: out.nc: is not a regular file of a folder (a link to /proc/self/fd/1, standard output): the product is "
       "written only to a file; choose a file name\n"},
      {"the kernel output is a link to a link to standard output",
       [](const fs::path& d) {
         fs::remove(d / avk_name);
         fs::create_symlink("stdout.dat", d / avk_name);
         fs::create_symlink("/proc/self/fd/1", d / "stdout.dat");
       },
       "", 1,
       "o3avk: o3_avk_output.dat: is not a regular file of a folder (a link to stdout.dat, standard output): an output "
       "is written only to a file\n"},
      {"--netcdf names the file that is the run's standard output",
       [](const fs::path& d) { write_file(d / "p.nc", std::string("CDF\x01\0\0\0\0", 8)); }, "--netcdf p.nc >>p.nc", 1,
       "o3avk: p.nc: is open in this process as standard output: the product is never written onto a file the "
       "process holds open; choose another name\n"},
      // A table of the folder for another latitude, which a run elsewhere reads; with no
      // measurements the run would remove the product's earlier file instead.
      {"--netcdf names a table that the run does not read",
       [](const fs::path& d) { fs::copy_file(d / "o3_avk_lat_14.dat", d / "o3_avk_lat_16.dat"); },
       "--netcdf o3_avk_lat_16.dat", 1,
       "o3avk: o3_avk_lat_16.dat: is not a netCDF file, so the product does not replace it; choose another name\n"},
      {"--netcdf names a table that the run does not read, the list empty",
       [](const fs::path& d) {
         fs::copy_file(d / "o3_prof_lat_14.dat", d / "o3_prof_lat_13.dat");
         write_file(d / "measurements.dat", "");
       },
       "--netcdf o3_prof_lat_13.dat", 1,
       "o3avk: o3_prof_lat_13.dat: is not a netCDF file, so the product does not replace it; choose another name\n"},
      {"--netcdf names a file that begins as no netCDF version does",
       [](const fs::path& d) { write_file(d / "v3.nc", std::string("CDF\x03 notes", 10)); }, "--netcdf v3.nc", 1,
       "o3avk: v3.nc: is not a netCDF file, so the product does not replace it; choose another name\n"},
      // As mv does, the run replaces the link itself; the file it led to stays as it was.
      {"the profile output is a link to a file elsewhere",
       [](const fs::path& d) {
         fs::create_directory(d / "keep");
         fs::rename(d / prof_name, d / "keep/earlier.dat");
         fs::create_symlink("keep/earlier.dat", d / prof_name);
       },
       "", 0, ""},
      {"-j far beyond the processors", [](const fs::path&) {}, "-j 4294967295", 0, ""},
      {"standard input and output closed, the echo on",
       [](const fs::path& d) { replace_number(d / "input_file_o3_avk.dat", 16, 0, "1"); }, "<&- >&-", 0, ""},
      {"a user's files that look like temporaries",
       [](const fs::path& d) {
         for (const char* name : {"o3_avk_output.dat.2024.backup.tmp", "o3_prof_output.dat.1.2.tmp",
                                  "o3_avk_output.dat.99999999.DEADBEEF.tmp", "o3_avk_output.dat.12.0a1b2c3d.tmp.old"})
           write_file(d / name, "a user's own\n");
       },
       "", 0, ""},
      {"a climatology row with NaN", [](const fs::path& d) { replace_number(d / "o3_prof_lat_15.dat", 2, 20, "NaN"); },
       "", 0,
       "o3avk: warning: o3_prof_lat_15.dat, line 2: a row the site uses holds a number that is not finite; it is taken "
       "as no data (see \"Missing data\" in the README)\n"},
      {"a kernel row with an infinity",
       [](const fs::path& d) { replace_number(d / "o3_avk_lat_14.dat", 13, 40, "-Inf"); }, "", 0,
       "o3avk: warning: o3_avk_lat_14.dat, line 13: a row the site uses holds a number that is not finite; it is taken "
       "as no data (see \"Missing data\" in the README)\n"},
      {"a map's NaN at the site", [](const fs::path& d) { replace_number(d / "albedo_01_494nm.dat", 187, 135, "nan"); },
       "", 0,
       "o3avk: warning: albedo_01_494nm.dat, line 187: the site's albedo is nan; the measurements of the month have no "
       "value in any layer\n"},
      {"a map's albedo above 1 at the site",
       [](const fs::path& d) {
         for (int line : {187, 188})
           for (int field : {135, 136}) replace_number(d / "albedo_02_494nm.dat", line, field, "1.5");
       },
       "", 0,
       "o3avk: warning: albedo_02_494nm.dat: the site's albedo 1.5 lies outside 0 ... 1; it is used as it stands\n"},
      {"a climatology in place of a kernel table",
       [](const fs::path& d) {
         fs::copy_file(d / "o3_prof_lat_14.dat", d / "o3_avk_lat_14.dat", fs::copy_options::overwrite_existing);
       },
       "", 0,
       "o3avk: warning: o3_avk_lat_14.dat: no row holds a kernel (each row's first number is below 1e17, or its values "
       "are all 997 or more); is it a kernel table?\n"},
      {"a kernel table in place of a climatology",
       [](const fs::path& d) {
         fs::copy_file(d / "o3_avk_lat_15.dat", d / "o3_prof_lat_15.dat", fs::copy_options::overwrite_existing);
       },
       "", 0,
       "o3avk: warning: o3_prof_lat_15.dat, line 2: the row's number densities all lie below 1e3 molec/cm3, the "
       "largest "
       "1.0261: is it a kernel table? (1200 rows of the table cannot be ozone number densities); used as they stand\n"},
      {"kernel values outside -1 ... 3, and a negative number density",
       [](const fs::path& d) {
         replace_number(d / "o3_avk_lat_15.dat", 1300, 7, "5e-1");
         replace_number(d / "o3_avk_lat_15.dat", 1300, 8, "-50");
         replace_number(d / "o3_avk_lat_15.dat", 25, 60, "3.2");
         replace_number(d / "o3_prof_lat_14.dat", 40, 3, "-1e9");
       },
       "", 0,
       "o3avk: warning: o3_avk_lat_15.dat, line 25: the kernel value 3.2 lies outside -1 ... 3, where column averaging "
       "kernels lie (2 such values in the table); used as they stand\n"
       "o3avk: warning: o3_prof_lat_14.dat, line 40: the number density -1e+09 is negative (1 row of the table cannot "
       "be "
       "ozone number densities); used as they stand\n"},
  };
  for (const auto& row : rows) {
    Station station;
    row.prepare(station.dir.path());
    const auto expected = row.status == 0 ? station.new_pair() : std::pair<std::string, std::string>{};
    const std::map<std::string, std::string> before = checksums(station.dir.path());
    const auto run = testing::run_in(station.dir.path(), tool(), row.args);
    EXPECT_EQ(run.status, row.status) << row.name;
    EXPECT_EQ(run.err, row.message) << row.name;
    std::map<std::string, std::string> after = checksums(station.dir.path());
    std::map<std::string, std::string> kept = before;
    if (row.status == 0) {
      EXPECT_TRUE(station.pair_is(expected)) << row.name;
      for (const char* output : {avk_name, prof_name}) {
        kept.erase(output);
        after.erase(output);
        std::string text = read_file(station.dir / output);
        for (int header = 0; header < 5; ++header) text.erase(0, text.find("\r\n") + 2);
        EXPECT_EQ(text.find_first_of("NnIi"), std::string::npos) << row.name << ": " << output << " holds NaN or Inf";
      }
    }
    EXPECT_EQ(after, kept) << row.name;
  }
}

// A group other than the user's own that the user may give a file: any, as root; otherwise one
// of the user's other groups, or none.
std::optional<gid_t> other_group() {
  if (::geteuid() == 0) return 64103;
  gid_t groups[64];
  const int n = ::getgroups(64, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] != ::getegid()) return groups[i];
  return std::nullopt;
}

// A replaced output keeps the earlier file's permission bits and group, whatever the umask
// gives a new file; an output without an earlier file gets the umask's.
TEST(FaultInjection, AReplacedOutputKeepsItsModeAndGroup) {
  const std::optional<gid_t> group = other_group();
  enum class Earlier { none, product, empty, run_output };
  const struct {
    const char* name;
    const char* file;
    Earlier earlier;
    mode_t mode;
    bool regrouped;
    mode_t expected;
  } rows[] = {
      {"a private earlier product", "p.nc", Earlier::product, 0600, true, 0600},
      {"a write-protected earlier product", "p.nc", Earlier::product, 0444, false, 0444},
      {"an empty file under the product's name", "p.nc", Earlier::empty, 0640, false, 0640},
      {"a group-writable kernel output", avk_name, Earlier::run_output, 0664, true, 0664},
      {"no earlier product", "p.nc", Earlier::none, 0, false, 0644},
  };
  for (const auto& row : rows) {
    Station station;
    const fs::path file = station.dir / row.file;
    if (row.earlier == Earlier::product) {
      ASSERT_EQ(testing::run_in(station.dir.path(), tool(), "--netcdf p.nc").status, 0) << row.name;
    } else if (row.earlier == Earlier::empty) {
      write_file(file, "");
    }
    struct stat before {};
    if (row.earlier != Earlier::none) {
      ASSERT_EQ(::chmod(file.c_str(), row.mode), 0) << row.name;
      if (row.regrouped && group) {
        ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), *group), 0) << row.name;
      }
      ASSERT_EQ(::stat(file.c_str(), &before), 0) << row.name;
    }
    const auto run = testing::run_in(station.dir.path(), "umask 022; " + tool(), "--netcdf p.nc");
    EXPECT_EQ(run.status, 0) << row.name << ": " << run.err;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0) << row.name;
    EXPECT_EQ(after.st_mode & 07777, row.expected) << row.name;
    if (row.earlier != Earlier::none) {
      EXPECT_NE(after.st_ino, before.st_ino) << row.name << ": written in place, not replaced";
      EXPECT_EQ(after.st_gid, before.st_gid) << row.name;
    }
    EXPECT_EQ(read_file(station.dir / "p.nc").substr(0, 3), "CDF") << row.name;
  }
}

// A temporary that a live run holds is never taken for a stale one, whatever its process id (a
// run in another PID namespace); one that nobody holds is removed by the next run.
TEST(FaultInjection, StaleTemporariesAreThoseNobodyHolds) {
  Station station;
  const fs::path stale = station.dir / "o3_avk_output.dat.999998.0a1b2c3d.tmp";
  const fs::path live = station.dir / "o3_prof_output.dat.999999.89abcdef.tmp";
  write_file(stale, "killed outright\n");
  write_file(live, "another run's, still being written\n");
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto run = testing::run_tool(station.dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(read_file(live), "another run's, still being written\n");
  ::close(held);
  EXPECT_EQ(testing::run_tool(station.dir.path()).status, 0);
  EXPECT_FALSE(fs::exists(live));
}

// In a folder that every user may write to and that has no sticky bit, another local user swaps
// each temporary a run makes there for a link to a private file of the user running it. The run
// never opens a temporary by its name again, and a temporary that is not its own never takes the
// product's name: the private file stays as it was, and the run fails or writes its product.
TEST(FaultInjection, ATemporarySwappedForALinkTouchesNothingElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  constexpr uid_t user = 64101;
  constexpr uid_t other = 64102;
  TempDir top;
  fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path station = top / "station";
  const fs::path secret_dir = top / "private";
  const fs::path shared = top / "shared";
  fs::create_directory(station);
  testing::write_site_inputs(station, synth::Options{}, list_of(20000));
  fs::create_directory(secret_dir);
  write_file(secret_dir / "secret", "the user's own, readable by nobody else\n");
  fs::permissions(secret_dir, fs::perms::owner_all);
  fs::permissions(secret_dir / "secret", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all);
  for (const fs::path& p : {station, secret_dir, secret_dir / "secret"}) ASSERT_EQ(::chown(p.c_str(), user, user), 0);
  for (const auto& entry : fs::directory_iterator(station)) ASSERT_EQ(::chown(entry.path().c_str(), user, user), 0);

  int swaps[2];
  ASSERT_EQ(::pipe(swaps), 0);
  const pid_t attacker = ::fork();
  if (attacker == 0) {
    ::close(swaps[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(other) != 0 || ::setuid(other) != 0) ::_exit(1);
    const int dir = ::open(shared.c_str(), O_RDONLY | O_DIRECTORY);
    for (;;) {
      DIR* listing = ::fdopendir(::dup(dir));
      ::rewinddir(listing);  // the duplicate shares the last listing's offset
      while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".tmp") continue;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::renameat(dir, name.c_str(), dir, (name + ".moved").c_str()) == 0 &&
            ::symlinkat((secret_dir / "secret").c_str(), dir, name.c_str()) == 0 && ::write(swaps[1], "s", 1) != 1)
          ::_exit(2);
      }
      ::closedir(listing);
    }
  }
  ::close(swaps[1]);
  const std::string command = "exec setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) +
                              " --clear-groups '" + O3AVK_BINARY + "' -C '" + station.string() + "' --netcdf '" +
                              (shared / "p.nc").string() + "'";
  for (int i = 0; i < 10; ++i) {
    const auto run = testing::run_in(top.path(), command);
    const std::string row = "run " + std::to_string(i);
    EXPECT_TRUE(run.status == 0 ||
                (run.status == 1 && run.err.find("was replaced by another file") != std::string::npos))
        << row << ": " << run.status << " " << run.err;
    EXPECT_TRUE(read_file(secret_dir / "secret") == "the user's own, readable by nobody else\n")
        << row << ": overwritten";
  }
  int attacker_status = 0;
  ASSERT_EQ(::waitpid(attacker, &attacker_status, WNOHANG), 0) << "the other user's process ended: " << attacker_status;
  ::kill(attacker, SIGKILL);
  ::waitpid(attacker, nullptr, 0);
  ::fcntl(swaps[0], F_SETFL, O_NONBLOCK);
  char buffer[64];
  const ssize_t swapped = ::read(swaps[0], buffer, sizeof buffer);
  ::close(swaps[0]);
  EXPECT_GT(swapped, 0) << "the other user never met a temporary: the test shows nothing";
}

TEST(FaultInjection, OutputsThatCannotBeReplacedAndResourceLimits) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::string command;
    int status;
    const char* message;
  } rows[] = {
      {"kernel output a folder",
       [](const fs::path& d) {
         fs::remove(d / avk_name);
         fs::create_directory(d / avk_name);
       },
       tool(), 1, "o3avk: o3_avk_output.dat: cannot be replaced: Is a directory\n"},
      {"profile output a folder",
       [](const fs::path& d) {
         fs::remove(d / prof_name);
         fs::create_directory(d / prof_name);
       },
       tool(), 1, "o3avk: o3_prof_output.dat: cannot be replaced: Is a directory\n"},
      // Permissions do not bind root: there the run drops to the unprivileged user.
      {"folder read-only",
       [](const fs::path& d) {
         fs::permissions(d, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         fs::permissions(d,
                         fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec,
                         fs::perm_options::add);
       },
       root ? std::string("exec setpriv --reuid=65534 --regid=65534 --clear-groups '") + O3AVK_BINARY + "'" : tool(), 1,
       "o3avk: o3_avk_output.dat: cannot be created: Permission denied\n"},
      {"file size limit 1 kB", [](const fs::path&) {}, "ulimit -f 1; " + tool(), 1,
       "o3avk: o3_avk_output.dat: cannot be written: File too large\n"},
      {"file size limit 100 kB", [](const fs::path&) {}, "ulimit -f 100; " + tool(), 1,
       "o3avk: o3_avk_output.dat: cannot be written: File too large\n"},
      {"file size limit 1000 kB", [](const fs::path&) {}, "ulimit -f 1000; " + tool(), 1,
       "o3avk: o3_avk_output.dat: cannot be written: File too large\n"},
      {"progress echo to a full device", [](const fs::path&) {}, tool() + " >/dev/full", 1,
       "o3avk: standard output: cannot be written: No space left on device\n"},
  };
  for (const auto& row : rows) {
    Station station(2000, 1);
    if (root)
      fs::permissions(station.dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    row.damage(station.dir.path());
    station.names_before = names_in(station.dir.path());
    // The tool writes standard output and error into the folder's parent here.
    TempDir out;
    const std::string command = "cd '" + station.dir.path().string() + "' && { " + row.command + "; } 2>'" +
                                (out / "err").string() + "'" +
                                (row.command.find("/dev/full") == std::string::npos ? " >/dev/null" : "");
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    fs::permissions(station.dir.path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(status, row.status) << row.name;
    EXPECT_EQ(read_file(out / "err"), row.message) << row.name;
    // An output name that was made a folder stays one; the other output is the earlier one.
    for (const auto& [name, before] :
         {std::pair{avk_name, &station.avk_before}, std::pair{prof_name, &station.prof_before}}) {
      if (fs::is_regular_file(station.dir / name)) {
        EXPECT_EQ(read_file(station.dir / name), *before) << row.name;
      }
    }
    station.expect_nothing_left(row.name);
  }
}

TEST(FaultInjection, AddressSpaceLimits) {
  if (sanitized) GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
  // Under a limit some threads cannot be started, or memory runs out: the run then goes on with
  // the threads it has, or fails naming what it was reading; it never aborts.
  Station station(3000);
  const auto expected = station.new_pair();
  for (int limit_kb : {120000, 160000, 200000, 300000, 500000}) {
    const auto run = testing::run_in(station.dir.path(), "ulimit -v " + std::to_string(limit_kb) + "; " + tool());
    const std::string row = "ulimit -v " + std::to_string(limit_kb);
    if (run.status == 0) {
      EXPECT_EQ(run.err, "") << row;
      EXPECT_TRUE(station.pair_is(expected)) << row;
      station.remember();
    } else {
      EXPECT_EQ(run.status, 1) << row;
      EXPECT_NE(run.err.find("out of memory"), std::string::npos) << row << ": " << run.err;
      EXPECT_TRUE(station.earlier_pair()) << row;
    }
    station.expect_nothing_left(row);
  }
}

struct Child {
  pid_t pid = -1;
  int err = -1;  // the read end of its standard error
};

// Starts `binary` in `dir` with standard output to /dev/null; `ignore_hup` starts it with
// SIGHUP ignored, as nohup does.
Child start(const fs::path& dir, const char* binary, bool ignore_hup = false) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (ignore_hup) std::signal(SIGHUP, SIG_IGN);
    if (::chdir(dir.c_str()) == 0) ::execl(binary, binary, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

int finish(const Child& c) {
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  ::close(c.err);
  return status;
}

// Reads the child's standard error until `text` has come, or it closes.
bool wait_for(const Child& c, const std::string& text) {
  std::string got;
  char buffer[256];
  while (got.find(text) == std::string::npos) {
    const ssize_t n = ::read(c.err, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool has_temporaries(const fs::path& dir) {
  for (const auto& name : names_in(dir))
    if (name.find(".tmp") != std::string::npos) return true;
  return false;
}

void put_back(const Station& station) {
  write_file(station.dir / avk_name, station.avk_before);
  write_file(station.dir / prof_name, station.prof_before);
}

TEST(FaultInjection, SignalsAtAnyMoment) {
  Station station(200);
  write_file(station.dir / "measurements.dat", list_of(30000));
  station.names_before = names_in(station.dir.path());
  const auto started = std::chrono::steady_clock::now();
  const auto new_pair = station.new_pair();
  const double run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // SIGINT and SIGTERM at random moments, from the start to past the end of a run.
  std::mt19937 random(20261221);
  std::uniform_real_distribution<double> moment(0.0, 1.2 * run_seconds);
  for (int signal : {SIGINT, SIGTERM})
    for (int i = 0; i < 8; ++i) {
      const Child c = start(station.dir.path(), O3AVK_BINARY);
      std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
      ::kill(c.pid, signal);
      const int status = finish(c);
      const std::string row = std::string(strsignal(signal)) + " #" + std::to_string(i);
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal) << row;
        EXPECT_TRUE(station.earlier_pair() || station.pair_is(new_pair)) << row << ": one file of each pair";
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row;
        EXPECT_TRUE(station.pair_is(new_pair)) << row;
      }
      station.expect_nothing_left(row);
      put_back(station);
    }

  // Inside the commit window the signal waits until both names are in place.
  for (int signal : {SIGINT, SIGTERM}) {
    const Child c = start(station.dir.path(), O3AVK_COMMIT_PAUSE_BINARY);
    ASSERT_TRUE(wait_for(c, "in the commit window"));
    ::kill(c.pid, signal);
    const int status = finish(c);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
    EXPECT_TRUE(station.pair_is(new_pair)) << strsignal(signal) << " in the commit window";
    station.expect_nothing_left("commit window");
    put_back(station);
  }

  // SIGHUP ignored when the tool starts, as under nohup: the run completes.
  {
    const Child c = start(station.dir.path(), O3AVK_BINARY, true);
    std::this_thread::sleep_for(std::chrono::duration<double>(run_seconds / 3));
    ::kill(c.pid, SIGHUP);
    const int status = finish(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(station.pair_is(new_pair));
    station.expect_nothing_left("SIGHUP ignored");
    put_back(station);
  }

  // SIGKILL cannot be handled: its temporaries stay until the next run in the folder.
  {
    const Child c = start(station.dir.path(), O3AVK_BINARY);
    for (int wait = 0; wait < 2000 && !has_temporaries(station.dir.path()); ++wait) ::usleep(1000);
    ::kill(c.pid, SIGKILL);
    finish(c);
    EXPECT_TRUE(station.earlier_pair());
    EXPECT_TRUE(has_temporaries(station.dir.path()));
    const auto run = testing::run_tool(station.dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(station.pair_is(new_pair));
    station.expect_nothing_left("after SIGKILL");
  }
}

// A second run in the folder waits for the first: started while the first is inside its commit
// window, it reads newer inputs and its pair replaces the first one's whole.
TEST(FaultInjection, TwoRunsAtOnce) {
  Station station(200);
  write_file(station.dir / "measurements.dat", list_of(7000));
  const auto second_pair = station.new_pair();
  write_file(station.dir / "measurements.dat", list_of(5000));
  const auto first_pair = station.new_pair();
  station.names_before = names_in(station.dir.path());

  const Child first = start(station.dir.path(), O3AVK_COMMIT_PAUSE_BINARY);
  ASSERT_TRUE(wait_for(first, "in the commit window"));
  write_file(station.dir / "measurements.dat", list_of(7000));
  const Child second = start(station.dir.path(), O3AVK_BINARY);
  const int first_status = finish(first);
  EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
  const int second_status = finish(second);
  EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0);
  EXPECT_TRUE(station.pair_is(second_pair));
  EXPECT_FALSE(station.pair_is(first_pair));
  station.expect_nothing_left("two runs");
}

// The folder's lock is the one `flock DIR` takes: a script holding it makes a run wait, say so
// after a second, and give up after --wait; a child forked while a run holds it does not keep it.
TEST(FaultInjection, TheFolderLock) {
  if (!testing::have("flock")) GTEST_SKIP() << "flock (util-linux) is not installed";
  Station station;
  write_file(station.dir / "measurements.dat", list_of(60));
  const auto new_pair = station.new_pair();
  const std::string waiting = "o3avk: waiting for another run in .\n";
  const std::string gave_up = "o3avk: .: another run holds the folder's lock (as `flock .` takes it): gave up after ";
  struct Case {
    const char* row;
    double held_seconds;
    const char* options;
    int status;
    std::string err;
  } cases[] = {
      // Held long enough for a run that takes a second or two to start (under the sanitizers, on a
      // loaded machine) to find it held for more than the second after which it says so.
      {"given up at once", 4, "--wait 0.3", 1, gave_up + "0.3 s (--wait)\n"},
      {"said, then given up", 5, "--wait=1.4", 1, waiting + gave_up + "1.4 s (--wait)\n"},
      {"said, then run", 3, "", 0, waiting},
  };
  for (const Case& c : cases) {
    put_back(station);
    const auto run = testing::run_in(
        station.dir.path(), "flock . sleep " + std::to_string(c.held_seconds) + " & sleep 0.2; " + tool(), c.options);
    EXPECT_EQ(run.status, c.status) << c.row;
    EXPECT_EQ(run.err, c.err) << c.row;
    EXPECT_TRUE(c.status == 0 ? station.pair_is(new_pair) : station.earlier_pair()) << c.row;
    EXPECT_EQ(testing::run_in(station.dir.path(), "flock . true").status, 0);  // the holder has ended
    station.expect_nothing_left(c.row);
  }
  EXPECT_EQ(testing::run_in(station.dir.path(), tool(), "--wait -1").err,
            "o3avk: --wait needs a number of seconds, 0 or more, found '-1'; see 'o3avk --help'\n");

  // A child forked while the outputs are being written: once they are done, the lock is free,
  // though the child lives on.
  pid_t child = -1;
  {
    output::OutputSet outputs(station.dir.path());
    child = ::fork();
    if (child == 0) {
      ::sleep(5);
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_NE(testing::run_in(station.dir.path(), "flock -n . true").status, 0);  // held
  }
  EXPECT_EQ(testing::run_in(station.dir.path(), "flock -n . true").status, 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// The outputs of a folder as they stand: the two text files and the product (empty where absent).
// Two products are taken as the same where their sizes are: the history attribute holds the
// second of the run, and the sets compared differ in their number of records.
struct OutputsNow {
  std::string avk, prof, product;
  bool operator==(const OutputsNow& other) const {
    return avk == other.avk && prof == other.prof && product.size() == other.product.size();
  }
};
OutputsNow outputs_in(const fs::path& dir, const std::string& product) {
  OutputsNow now{read_file(dir / avk_name), read_file(dir / prof_name), ""};
  if (!product.empty() && fs::exists(dir / product)) now.product = read_file(dir / product);
  return now;
}

std::vector<std::string> temporaries_in(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos || name.find(".o3avk-commit") != std::string::npos)
      found.push_back(fs::relative(entry.path(), dir).string());
  }
  return found;
}

std::string commit_tool(const std::string& kill_at, const std::string& calls) {
  return "O3AVK_COMMIT_KILL_AT='" + kill_at + "' O3AVK_COMMIT_CALLS='" + calls + "' exec '" +
         O3AVK_COMMIT_PAUSE_BINARY + "'";
}

// A run killed outright at any step of its commit, on file systems that exchange names, that only
// link files, or that only rename them, with a product beside the text files in a folder of its
// own, or one that the run removes: the next run, even one that then stops on its settings,
// completes the commit or finds none to complete, and the set is the earlier one or the new one
// whole, with nothing of the commit left in either folder once a run has written outputs. The
// commit is completed from the moment its record is written.
TEST(FaultInjection, ACommitKilledAtAnyStep) {
  struct Case {
    const char* row;
    const char* calls;  // "" for all calls, "link" or "rename"
    const char* product;
    bool product_removed;  // the run's list holds no measurement: the earlier product goes
  };
  std::vector<Case> cases = {
      {"names exchanged", "", "", false}, {"names linked", "link", "", false}, {"names renamed", "rename", "", false}};
#if O3AVK_HAVE_NETCDF
  for (const char* calls : {"", "link", "rename"}) {
    cases.push_back({"with a product in another folder", calls, "products/st.nc", false});
    cases.push_back({"with a product removed", calls, "products/st.nc", true});
  }
#endif
  const std::string settings_name = "input_file_o3_avk.dat";
  for (const Case& c : cases) {
    const std::string row = std::string(c.row) + " (" + (*c.calls ? c.calls : "exchange") + ")";
    Station station;
    const std::string options = *c.product ? std::string("--netcdf ") + c.product : std::string();
    if (*c.product) {
      fs::create_directory(station.dir / "products");
      ASSERT_EQ(testing::run_in(station.dir.path(), tool(), options).status, 0) << row;
    }
    write_file(station.dir / "measurements.dat", c.product_removed ? std::string() : list_of(60));
    const OutputsNow earlier = outputs_in(station.dir.path(), c.product);
    const std::string settings = read_file(station.dir / settings_name);

    // The new set, and the steps of its commit, from a copy of the folder.
    OutputsNow renewed;
    std::vector<std::string> steps;
    {
      TempDir copy;
      fs::copy(station.dir.path(), copy.path(), fs::copy_options::recursive);
      const auto run = testing::run_in(copy.path(), commit_tool("none", c.calls), options);
      ASSERT_EQ(run.status, 0) << row << ": " << run.err;
      renewed = outputs_in(copy.path(), c.product);
      std::istringstream lines(run.err);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("step: ", 0) == 0) steps.push_back(line.substr(6));
    }
    ASSERT_FALSE(renewed == earlier) << row;
    ASSERT_GE(steps.size(), 5u) << row;
    EXPECT_EQ(steps[1], "journal written") << row;
    EXPECT_EQ(steps.back(), "journal removed") << row;
    if (c.product_removed) {
      EXPECT_EQ(renewed.product, "") << row;
    }

    bool recorded = false;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const std::string& step = steps[k];
      recorded = recorded || step == "journal written";
      const std::string at = row + ", killed at " + step;
      const auto killed = testing::run_in(station.dir.path(), commit_tool(step, c.calls), options);
      EXPECT_NE(killed.err.find("killed at " + step + "\n"), std::string::npos) << at << ": " << killed.err;
      // Each output that stands is then edited in place (an append, as a note or a script adds):
      // whatever it holds, the edit stays, never reverted or removed by the conclusion.
      const OutputsNow held = outputs_in(station.dir.path(), c.product);
      const bool had[] = {fs::exists(station.dir / avk_name), fs::exists(station.dir / prof_name),
                          *c.product && fs::exists(station.dir / c.product)};
      const std::string note = "note\n";
      if (had[0]) append_file(station.dir / avk_name, note);
      if (had[1]) append_file(station.dir / prof_name, note);
      if (had[2]) append_file(station.dir / c.product, note);
      const OutputsNow due = recorded ? renewed : earlier;
      const OutputsNow expected{had[0] ? held.avk + note : due.avk, had[1] ? held.prof + note : due.prof,
                                had[2] ? held.product + note : due.product};
      // The next entry point, every other step a run that then stops on its settings, or
      // --recover, which does nothing else.
      const bool recover = k % 2 == 1;
      write_file(station.dir / settings_name, "");
      const auto next = testing::run_in(station.dir.path(), tool(), recover ? options + " --recover" : options);
      write_file(station.dir / settings_name, settings);
      EXPECT_EQ(next.status, recover ? 0 : 1) << at << ": " << next.err;
      const bool concluded = recorded && step != "journal removed";
      EXPECT_EQ(next.err.find("o3avk: .: completed the unfinished commit of a run that ended during it (") == 0,
                concluded)
          << at << ": " << next.err;
      EXPECT_TRUE(outputs_in(station.dir.path(), c.product) == expected) << at << ": " << next.err;
      EXPECT_FALSE(fs::exists(station.dir / ".o3avk-commit")) << at;
      // --recover leaves nothing of the killed run either, the product's folder included.
      if (recover) {
        EXPECT_EQ(temporaries_in(station.dir.path()), std::vector<std::string>()) << at;
      }
      // What a commit left where an edit kept its output as it stands, and a killed run's
      // temporaries otherwise, wait for the next run that writes outputs.
      EXPECT_EQ(testing::run_in(station.dir.path(), tool(), options).status, 0) << at;
      EXPECT_EQ(temporaries_in(station.dir.path()), std::vector<std::string>()) << at;
      // The earlier set again, for the next step.
      write_file(station.dir / avk_name, earlier.avk);
      write_file(station.dir / prof_name, earlier.prof);
      if (*c.product) write_file(station.dir / c.product, earlier.product);
    }
  }
}

// A commit whose new file under its temporary is not as the run wrote it (cut short since) is
// completed for the other outputs and leaves that one as it stands: nothing is ever rolled back.
// A record that is not one, that names files no run of the folder writes (outside it, its
// inputs, an absolute path), or that another user's run left, stops every run in the folder
// until it is moved away, and nothing is touched, even where its inodes and temporaries are
// those of the files it names.
TEST(FaultInjection, AnUnfinishedCommitThatCannotBeCompleted) {
  Station station;
  write_file(station.dir / "measurements.dat", list_of(60));
  const OutputsNow earlier = outputs_in(station.dir.path(), "");
  const auto killed = testing::run_in(station.dir.path(), commit_tool("o3_avk_output.dat in place", ""));
  ASSERT_NE(killed.err.find("killed at"), std::string::npos) << killed.err;
  std::vector<std::string> left = temporaries_in(station.dir.path());
  std::string new_prof;
  for (const std::string& name : left)
    if (name.rfind(prof_name, 0) == 0) new_prof = name;
  ASSERT_FALSE(new_prof.empty());
  truncate_half(station.dir / new_prof);
  write_file(station.dir / "input_file_o3_avk.dat.held", read_file(station.dir / "input_file_o3_avk.dat"));
  write_file(station.dir / "input_file_o3_avk.dat", "");
  const auto next = testing::run_in(station.dir.path(), tool(), "--recover");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err,
            "o3avk: .: completed the unfinished commit of a run that ended during it (o3_avk_output.dat, "
            "o3_prof_output.dat); o3_prof_output.dat left as it stands, the run's new file is not as the run wrote "
            "it\n");
  EXPECT_EQ(read_file(station.dir / prof_name), earlier.prof);  // never the cut file, never removed
  EXPECT_NE(read_file(station.dir / avk_name), earlier.avk);    // the new one, as the run placed it
  fs::rename(station.dir / "input_file_o3_avk.dat.held", station.dir / "input_file_o3_avk.dat");
  EXPECT_EQ(testing::run_tool(station.dir.path()).status, 0);
  station.expect_nothing_left("completed, one output left");

  const std::string journal = ".o3avk-commit";
  const std::string not_a_record =
      "o3avk: .o3avk-commit: is not the record of a commit of o3avk's (its first line "
      "\"o3avk commit 1\", its last \"end\"); it stays as it is, and no run writes "
      "outputs here until it is moved away\n";
  const struct {
    const char* row;
    std::function<void(const fs::path&)> plant;
    std::string err;
  } rows[] = {
      {"a text of another kind", [&](const fs::path& d) { write_file(d / journal, "rm -rf /\n"); }, not_a_record},
      {"a record cut short",
       [&](const fs::path& d) { write_file(d / journal, "o3avk commit 1\noutput o3_avk_output.dat - - - 12\n"); },
       not_a_record},
      {"a record naming a file that is no temporary of its output",
       [&](const fs::path& d) {
         write_file(d / journal, "o3avk commit 1\noutput o3_avk_output.dat measurements.dat - 1:1 -\nend\n");
       },
       not_a_record},
      {"a link", [&](const fs::path& d) { fs::create_symlink("measurements.dat", d / journal); },
       "o3avk: .o3avk-commit: is a link, not the record of a commit of o3avk's; it stays as it is\n"},
  };
  // Forged records whose inodes and temporaries are those of the files they name: followed,
  // they would replace or remove them.
  auto forged = [&](const fs::path& d, const std::string& victim, bool removal) {
    const fs::path target = victim.front() == '/' ? fs::path(victim) : d / victim;
    write_file(target, "precious\n");
    const std::string temporary = victim + ".7.0000000a.tmp";
    const fs::path temporary_at = temporary.front() == '/' ? fs::path(temporary) : d / temporary;
    if (!removal) write_file(temporary_at, "a forged file\n");
    // As the record writes names: '-' as %2D.
    auto field = [](std::string name) {
      for (std::size_t at = 0; (at = name.find('-', at)) != std::string::npos;) name.replace(at, 1, "%2D");
      return name;
    };
    const std::string entry = "output " + field(victim) + " " + (removal ? "-" : field(temporary)) + " - " +
                              (removal ? "-" : inode_of(temporary_at) + ":" + size_of(temporary_at)) + " " +
                              inode_of(target) + "\n";
    write_file(d / journal, "o3avk commit 1\n" + entry + "end\n");
  };
  TempDir outside;
  const std::string absolute = (outside / "victim.txt").string();
  const std::string names = "o3avk: .o3avk-commit: names ";
  const std::string which = ", which no run writes there (";
  const std::string stays = "; it stays as it is, and no run writes outputs here until it is moved away\n";
  const struct {
    const char* row;
    std::string victim;
    bool removal;
    std::string err;
  } forgeries[] = {
      {"a file outside the folder", "../victim.txt", false,
       names + "../victim.txt" + which +
           "../victim.txt: is not a netCDF file, so the product does not replace it; "
           "choose another name)" +
           stays},
      {"an absolute path", absolute, false,
       names + files::shown_text(absolute) + which + files::shown_text(absolute) +
           ": is not a netCDF file, so the product does not replace it; choose another name)" + stays},
      {"the settings", "input_file_o3_avk.dat", true,
       names + "input_file_o3_avk.dat" + which +
           "input_file_o3_avk.dat: is not a netCDF file, so the product does "
           "not replace it; choose another name)" +
           stays},
      {"the list, removed", "measurements.dat", true,
       names + "measurements.dat" + which +
           "measurements.dat: is not a netCDF file, so the product does not replace "
           "it; choose another name)" +
           stays},
  };
  for (const auto& f : forgeries) {
    TempDir copy;
    fs::create_directory(copy / "station");
    fs::copy(station.dir.path(), copy / "station", fs::copy_options::recursive);
    const fs::path d = copy / "station";
    const std::string settings = read_file(d / "input_file_o3_avk.dat");
    forged(d, f.victim, f.removal);
    const fs::path victim = f.victim.front() == '/' ? fs::path(f.victim) : d / f.victim;
    const std::string before = read_file(victim);
    const auto run = testing::run_tool(d);
    EXPECT_EQ(run.status, 1) << f.row;
    EXPECT_EQ(run.err, f.err) << f.row;
    EXPECT_EQ(read_file(victim), before) << f.row;
    EXPECT_TRUE(fs::exists(d / journal)) << f.row;
    if (f.victim != "input_file_o3_avk.dat") {
      EXPECT_EQ(read_file(d / "input_file_o3_avk.dat"), settings) << f.row;
    }
  }
  station.remember();
  for (const auto& r : rows) {
    r.plant(station.dir.path());
    const auto run = testing::run_tool(station.dir.path());
    EXPECT_EQ(run.status, 1) << r.row;
    EXPECT_EQ(run.err, r.err) << r.row;
    EXPECT_TRUE(station.earlier_pair()) << r.row;
    EXPECT_TRUE(fs::is_symlink(station.dir / journal) || fs::exists(station.dir / journal)) << r.row;
    fs::remove(station.dir / journal);
  }
  if (::geteuid() == 0) {
    write_file(station.dir / journal, "o3avk commit 1\nend\n");
    ASSERT_EQ(::chown((station.dir / journal).c_str(), 65534, 65534), 0);
    const auto run = testing::run_tool(station.dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "o3avk: .o3avk-commit: is a record of a commit that another user's run left (owner 65534); it "
              "stays as it is, and no run of this user writes outputs here until its owner runs here or moves "
              "it away\n");
    EXPECT_TRUE(station.earlier_pair());
  }
}

}  // namespace
}  // namespace o3avk
