// Faults injected into runs of the tool as a process, in a synthetic folder that holds an earlier
// run's outputs: damaged inputs, outputs that cannot be replaced, resource limits, signals at
// any moment, a full device for the echo, two runs at once. Every row checks the exit status and
// the message, that the outputs are the earlier pair or the new pair (never one of each), and
// that the folder holds nothing else afterwards.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/measurement_loop.hpp"
#include "driver/parallel.hpp"
#include "driver/record_layout.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const char* const avk_name = "o3_avk_output.dat";
const char* const prof_name = "o3_prof_output.dat";

// Gives the same text for the same n, and a longer list starts with the shorter one. Days run from
// 1.25 to 365.25 and columns from 150 to 549, inside the table's nodes of 125 to 575. The layout
// matters: the messages expected below name lines, and some depend on the byte where the text is
// cut.
std::string list_of(int n) {
  std::string list;
  for (int k = 0; k < n; ++k) list += "2020 " + std::to_string(1 + k % 365) + ".25 " + std::to_string(150 + k % 400) + "\n";
  return list;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A folder at 45.5 N (bands 14 and 15) where a run has already written its outputs, and the
// pair a run on its current inputs writes.
struct Station {
  // The folder belongs to the station, so each Station starts from fresh inputs and damage in one
  // row of a table cannot reach the next.
  TempDir dir;
  std::string avk_before, prof_before;
  std::set<std::string> names_before;

  // Runs the tool once so that there is an earlier pair to lose. The check is an EXPECT because
  // the fatal ASSERT form returns from its function, which a constructor does not allow.
  explicit Station(int measurements = 40, int progress = 0) {
    synth::Options o;
    o.progress_option = progress;
    testing::write_site_inputs(dir.path(), o, list_of(measurements));
    const auto run = testing::run_tool(dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    remember();
  }
  // Makes the folder's present state the one to compare with. Needed again after a run that
  // rightly replaced the pair, or else the next check would look for outputs that are gone.
  void remember() {
    avk_before = read_file(dir / avk_name);
    prof_before = read_file(dir / prof_name);
    names_before = names_in(dir.path());
  }
  // The pair a run on the folder's inputs as they are now writes, from a copy of the folder.
  std::pair<std::string, std::string> new_pair() const {
    // The run happens in a copy so that the station keeps its earlier pair. It expects success, so
    // it may be called only when the inputs as they stand let a run complete.
    TempDir copy;
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::copy(entry.path(), copy / entry.path().filename());
    const auto run = testing::run_tool(copy.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return {read_file(copy / avk_name), read_file(copy / prof_name)};
  }
  // Both files must match. One earlier file beside one new file satisfies neither this nor
  // pair_is, which is how a mixed pair is caught.
  bool earlier_pair() const { return read_file(dir / avk_name) == avk_before && read_file(dir / prof_name) == prof_before; }
  bool pair_is(const std::pair<std::string, std::string>& pair) const {
    return read_file(dir / avk_name) == pair.first && read_file(dir / prof_name) == pair.second;
  }
  // Nothing but what was there before, plus the outputs.
  void expect_nothing_left(const std::string& row) const {
    std::set<std::string> names = names_in(dir.path());
    std::set<std::string> expected = names_before;
    expected.insert(avk_name);
    expected.insert(prof_name);
    // Only additions are reported. A name that has gone, such as an input that a row removed on
    // purpose, is no failure here.
    for (const std::string& name : names)
      EXPECT_TRUE(expected.count(name) || name == "measurements.dat") << row << ": left behind " << name;
  }
};

// The sanitizers reserve far more address space than any limit these tests set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
// When true, the two tests that limit address space are skipped.
constexpr bool sanitized = false;
#endif

// With exec the shell turns into the tool, so the exit status or signal that the test sees is the
// tool's own. Limits and redirections can be put before or after it in the same command.
std::string tool() { return std::string("exec '") + O3AVK_BINARY + "'"; }

void truncate_half(const fs::path& file) {
  const std::string text = read_file(file);
  write_file(file, text.substr(0, text.size() / 2));
}
void prepend(const fs::path& file, const std::string& text) { write_file(file, text + read_file(file)); }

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
      {"list truncated", [](const fs::path& d) { truncate_half(d / "measurements.dat"); }, 0, ""},
      {"list malformed", [](const fs::path& d) { write_file(d / "measurements.dat", list_of(5) + "2016 1O 300\n"); }, 1,
       "o3avk: measurements.dat, line 6: malformed number: expected a real, found '1O'\n"},
      {"kernel table missing", [](const fs::path& d) { fs::remove(d / "o3_avk_lat_15.dat"); }, 1,
       "o3avk: o3_avk_lat_15.dat: cannot be opened: No such file or directory\n"},
      {"kernel table empty", [](const fs::path& d) { write_file(d / "o3_avk_lat_15.dat", ""); }, 1,
       "o3avk: o3_avk_lat_15.dat: end of file after line 0 during a read: expected one more line\n"},
      {"kernel table truncated", [](const fs::path& d) { truncate_half(d / "o3_avk_lat_15.dat"); }, 1,
       "o3avk: o3_avk_lat_15.dat: end of file after line 660 during a read: expected one more line\n"},
      {"kernel table malformed", [](const fs::path& d) { prepend(d / "o3_avk_lat_14.dat", "title\n1e19 0.5 O.5\n"); }, 1,
       "o3avk: o3_avk_lat_14.dat, line 2: malformed number: expected a real, found 'O.5'\n"},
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
  };
  for (const auto& row : rows) {
    Station station;
    row.damage(station.dir.path());
    const auto expected = row.status == 0 ? station.new_pair() : std::pair<std::string, std::string>{};
    const auto run = testing::run_in(station.dir.path(), tool());
    EXPECT_EQ(run.status, row.status) << row.name;
    EXPECT_EQ(run.err, row.message) << row.name;
    EXPECT_TRUE(row.status == 0 ? station.pair_is(expected) : station.earlier_pair()) << row.name;
    station.expect_nothing_left(row.name);
  }
}

// The rows differ in where the run fails: when it creates, writes or renames its outputs, or when
// it echoes. Whichever it is, a kernel output must not be replaced when the profile output cannot
// be.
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
         // A file cannot be renamed over a folder, so this stands for an output name that cannot
         // be taken even though the folder is writable.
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
         // Write permission is taken from everybody, while read and search are added for
         // everybody, so that the other user can still read the inputs and the failure comes at
         // creating the output.
         fs::permissions(d, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                         fs::perm_options::add);
       },
       root ? std::string("exec setpriv --reuid=65534 --regid=65534 --clear-groups '") + O3AVK_BINARY + "'" : tool(),
       1, "o3avk: o3_avk_output.dat: cannot be created: Permission denied\n"},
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
    // 2000 records of 706 characters and CR LF make about 1.4 MB for each output, so even the
    // limit of 1000 kB is reached. The echo is on, which the row with the full device needs.
    Station station(2000, 1);
    // The row that drops to an unprivileged user has to get into a folder that root made.
    if (root) fs::permissions(station.dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    row.damage(station.dir.path());
    // Taken again because the row may have changed what is in the folder.
    station.names_before = names_in(station.dir.path());
    // The tool writes standard output and error into the folder's parent here.
    TempDir out;
    // The redirection is set up outside the braces, before any limit applies, and writes to a
    // folder of its own. In the station the message file would count as left behind, and the
    // read-only row could not create it.
    const std::string command = "cd '" + station.dir.path().string() + "' && { " + row.command + "; } 2>'" +
                                (out / "err").string() + "'" + (row.command.find("/dev/full") == std::string::npos ? " >/dev/null" : "");
    const int raw = std::system(command.c_str());
    // A run ended by a signal gives -1 and fails its row. Passing a file size limit raises
    // SIGXFSZ, which by default ends the process; status 1 with a message means that the tool got
    // the write error instead.
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Write permission comes back after the status is known, so that the folder can be emptied and
    // removed when the station goes.
    fs::permissions(station.dir.path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(status, row.status) << row.name;
    EXPECT_EQ(read_file(out / "err"), row.message) << row.name;
    // An output name that was made a folder stays one; the other output is the earlier one.
    for (const auto& [name, before] : {std::pair{avk_name, &station.avk_before}, std::pair{prof_name, &station.prof_before}}) {
      // Skips only the output that the row turned into a folder. The other one is still compared,
      // so a run that replaced the first file before it failed on the second is caught.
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
  // Found without a limit, so it shows what a run with fewer threads has to match byte for byte.
  const auto expected = station.new_pair();
  // From tight to roomy. Which of them succeed depends on the machine and the libraries, so no row
  // fixes the outcome; each one accepts either ending and checks that it is complete.
  for (int limit_kb : {120000, 160000, 200000, 300000, 500000}) {
    const auto run = testing::run_in(station.dir.path(), "ulimit -v " + std::to_string(limit_kb) + "; " + tool());
    const std::string row = "ulimit -v " + std::to_string(limit_kb);
    if (run.status == 0) {
      EXPECT_EQ(run.err, "") << row;
      EXPECT_TRUE(station.pair_is(expected)) << row;
      // The next, larger limit then starts from the pair just written.
      station.remember();
    } else {
      EXPECT_EQ(run.status, 1) << row;
      // Only this part of the message is compared, because the file being read when memory ran out
      // varies.
      EXPECT_NE(run.err.find("out of memory"), std::string::npos) << row << ": " << run.err;
      EXPECT_TRUE(station.earlier_pair()) << row;
    }
    station.expect_nothing_left(row);
  }
}

// Work handed to threads that cannot be started is done by the ones there are: here by the
// calling thread alone, in a child process whose address space has no room for another stack.
TEST(FaultInjection, ThreadsThatCannotBeStarted) {
  if (sanitized) GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<int> done(8, 0);
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 8; ++i) jobs.emplace_back([&done, i] { done[static_cast<std::size_t>(i)] = i + 1; });
    TempDir dir;
    driver::PendingFile avk(dir / "a", "a");
    driver::PendingFile prof(dir / "p", "p");
    std::string list_text;
    for (int i = 0; i < 2000; ++i) list_text += "2020 100.5 300\n";
    const driver::MeasurementList measurements = driver::MeasurementList::scan_text(list_text, "m.dat");
    std::atomic<std::size_t> evaluated = 0;
    std::string echoed;
    // No room for an 8 MB stack beyond what the process uses now.
    std::string statm = read_file("/proc/self/statm");
    const rlim_t used = std::stoull(statm) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{used + (4u << 20), used + (4u << 20)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
    try {
      driver::run_all(jobs);
      driver::measurement_loop(
          measurements, [&](double, double, evaluate::Record& r) { ++evaluated, r = evaluate::Record{}; },
          [&](std::string_view text) { echoed += text; }, 8, avk, prof);
    } catch (...) {
      ::_exit(11);
    }
    for (int i = 0; i < 8; ++i)
      if (done[static_cast<std::size_t>(i)] != i + 1) ::_exit(12);
    if (evaluated != measurements.size() || echoed.size() != 2000 * driver::progress_lines(2020, 100.5).size()) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Holds a process started by start. finish must be called once for each: it waits for the process
// and closes the descriptor.
struct Child {
  pid_t pid = -1;
  int err = -1;  // the read end of its standard error
};

// Starts `binary` in `dir` with standard output to /dev/null; `ignore_hup` starts it with
// SIGHUP ignored, as nohup does.
Child start(const fs::path& dir, const char* binary, bool ignore_hup = false) {
  // Only standard error goes through this pipe, since the tests wait for a text on it.
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    // An ignored signal stays ignored across exec, whereas a handler would be reset. This is what
    // the tool finds when nohup starts it.
    if (ignore_hup) std::signal(SIGHUP, SIG_IGN);
    if (::chdir(dir.c_str()) == 0) ::execl(binary, binary, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent has closed its write end by now, so a read ends when the child does instead of
  // waiting forever.
  return {pid, fds[0]};
}

// Returns the raw wait status, because the callers have to tell death by a signal from an exit.
// The read end is closed only after the child has ended, so a late message cannot meet a broken
// pipe.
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
  // The text may arrive in pieces, so all that has come is searched, not just the latest read.
  while (got.find(text) == std::string::npos) {
    const ssize_t n = ::read(c.err, buffer, sizeof buffer);
    // 0 means that the child closed its standard error, usually by ending. The text can then no
    // longer come.
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Any name with .tmp in it counts, which is enough here because the stations in these tests hold
// no such files of their own.
bool has_temporaries(const fs::path& dir) {
  for (const auto& name : names_in(dir))
    if (name.find(".tmp") != std::string::npos) return true;
  return false;
}

// Restores the earlier pair after a run that may have replaced it, so that the next round can
// again tell the two pairs apart.
void put_back(const Station& station) {
  write_file(station.dir / avk_name, station.avk_before);
  write_file(station.dir / prof_name, station.prof_before);
}

TEST(FaultInjection, SignalsAtAnyMoment) {
  Station station(200);
  // The earlier pair is from 200 measurements and the new one from 30000, so they cannot be
  // confused, and the run lasts long enough for a signal to fall within it.
  write_file(station.dir / "measurements.dat", list_of(30000));
  station.names_before = names_in(station.dir.path());
  // The measured time includes copying the folder and reading the results, so it is somewhat
  // longer than a run alone. It only sets the scale for the random moments.
  const auto started = std::chrono::steady_clock::now();
  const auto new_pair = station.new_pair();
  const double run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // SIGINT and SIGTERM at random moments, from the start to past the end of a run.
  std::mt19937 random(20261221);
  // The seed is fixed, so the fractions repeat from run to run, but the moments scale with the
  // speed of the machine. Those near 1.2 fall after the end of the run.
  std::uniform_real_distribution<double> moment(0.0, 1.2 * run_seconds);
  for (int signal : {SIGINT, SIGTERM})
    for (int i = 0; i < 8; ++i) {
      const Child c = start(station.dir.path(), O3AVK_BINARY);
      // If the run is over by then, the signal still goes to the right process: the id is not
      // given to another until finish has collected the status.
      std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
      ::kill(c.pid, signal);
      const int status = finish(c);
      const std::string row = std::string(strsignal(signal)) + " #" + std::to_string(i);
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal) << row;
        // Both pairs are right, since the signal may take effect before the commit or just after
        // it. What fails is one file of each.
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
    // This build reports on standard error when it is in the commit window and stays there a
    // while, so the signal is not left to chance.
    const Child c = start(station.dir.path(), O3AVK_COMMIT_PAUSE_BINARY);
    ASSERT_TRUE(wait_for(c, "in the commit window"));
    ::kill(c.pid, signal);
    const int status = finish(c);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
    // Only the new pair is right here. Acting on the signal at once would leave one new and one
    // earlier file, and giving up the commit would leave the earlier pair.
    EXPECT_TRUE(station.pair_is(new_pair)) << strsignal(signal) << " in the commit window";
    station.expect_nothing_left("commit window");
    put_back(station);
  }

  // SIGHUP ignored when the tool starts, as under nohup: the run completes.
  {
    const Child c = start(station.dir.path(), O3AVK_BINARY, true);
    // A third of the measured time falls in the middle of the work. A tool that installed its own
    // SIGHUP handler regardless would end here.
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
    // Polls every millisecond for about 2 s. Killing before the temporaries exist would leave
    // nothing behind for the next run to remove.
    for (int wait = 0; wait < 2000 && !has_temporaries(station.dir.path()); ++wait) ::usleep(1000);
    ::kill(c.pid, SIGKILL);
    finish(c);
    // Until the commit the outputs themselves are not touched, so even a run that can do nothing
    // about its end leaves the earlier pair.
    EXPECT_TRUE(station.earlier_pair());
    EXPECT_TRUE(has_temporaries(station.dir.path()));
    // The killed process no longer holds its locks, so this run takes its temporaries for stale
    // and removes them.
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
  // Both pairs are found beforehand, the second run's first, so that the list in the folder ends
  // up as the one that the first run is to read.
  const auto second_pair = station.new_pair();
  write_file(station.dir / "measurements.dat", list_of(5000));
  const auto first_pair = station.new_pair();
  station.names_before = names_in(station.dir.path());

  const Child first = start(station.dir.path(), O3AVK_COMMIT_PAUSE_BINARY);
  ASSERT_TRUE(wait_for(first, "in the commit window"));
  // At the commit window the first run has evaluated its 5000 measurements, so the new list
  // reaches only the second run.
  write_file(station.dir / "measurements.dat", list_of(7000));
  // Starts while the first run may have put only one of its two names in place. If it did not
  // wait, the renames of the two runs could interleave and leave one file from each.
  const Child second = start(station.dir.path(), O3AVK_BINARY);
  const int first_status = finish(first);
  EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
  const int second_status = finish(second);
  EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0);
  EXPECT_TRUE(station.pair_is(second_pair));
  // Makes sure that the check before it means something: with 5000 and 7000 records the two pairs
  // must differ.
  EXPECT_FALSE(station.pair_is(first_pair));
  station.expect_nothing_left("two runs");
}

}  // namespace
}  // namespace o3avk
