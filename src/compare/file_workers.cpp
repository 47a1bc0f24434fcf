#include "compare/file_workers.hpp"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>

#include "compare/wire.hpp"
#include "files/errors.hpp"

namespace o3avk::compare {

std::vector<FileOutcome> read_outcomes(const std::vector<std::string>& paths, const std::vector<std::string>& shown,
                                       const ReadSettings& settings) {
  std::vector<FileOutcome> outcomes(paths.size());
  std::vector<CorrelativeSource> sources;
  std::vector<std::size_t> read;  // which files the sources are
  for (std::size_t f = 0; f < paths.size(); ++f) {
    FileOutcome& o = outcomes[f];
    try {
      o.metadata = harp_metadata(paths[f], shown[f]);
    } catch (const IoError& e) {
      o.read.failure = e;
      continue;
    }
    if (o.metadata.known && (o.metadata.stop < settings.first || o.metadata.start > settings.last)) {
      o.outside = true;
      continue;
    }
    sources.push_back({paths[f], shown[f], o.metadata});
    read.push_back(f);
  }
  std::vector<CorrelativeRead> reads = read_correlatives(sources, settings.filter);
  for (std::size_t k = 0; k < reads.size(); ++k) outcomes[read[k]].read = std::move(reads[k]);
  return outcomes;
}

std::string outcome_bytes(const std::vector<FileOutcome>& outcomes) {
  WireWriter w;
  w.put(static_cast<std::uint64_t>(outcomes.size()));
  for (const FileOutcome& o : outcomes) {
    w.put(static_cast<std::uint8_t>(o.metadata.known));
    w.put(o.metadata.start);
    w.put(o.metadata.stop);
    w.put(static_cast<std::int64_t>(o.metadata.samples));
    w.put(static_cast<std::uint8_t>(o.outside));
    w.put(static_cast<std::uint8_t>(o.read.failure.has_value()));
    if (o.read.failure) {
      w.put(std::string(o.read.failure->what()));
      w.put(static_cast<std::int32_t>(o.read.failure->error_number()));
      w.put(o.read.failure->file());
    }
    const CorrelativeFile& file = o.read.file;
    w.put(static_cast<std::uint64_t>(file.without_profile));
    w.put(static_cast<std::uint64_t>(file.warnings.size()));
    for (const std::string& warning : file.warnings) w.put(warning);
    w.put(static_cast<std::uint64_t>(file.samples.size()));
    for (const Sample& s : file.samples) {
      w.put(s.datetime);
      w.put(s.latitude);
      w.put(s.longitude);
      w.put(static_cast<std::uint64_t>(s.index));
      for (const std::vector<double>* v :
           {&s.profile.lower, &s.profile.upper, &s.profile.column, &s.profile.altitude, &s.profile.density})
        w.put(*v);
    }
  }
  return std::move(w.bytes());
}

std::vector<FileOutcome> outcomes_of(std::string_view bytes) {
  WireReader r(bytes);
  std::vector<FileOutcome> outcomes(r.count(1));
  for (FileOutcome& o : outcomes) {
    o.metadata.known = r.get<std::uint8_t>() != 0;
    o.metadata.start = r.get<double>();
    o.metadata.stop = r.get<double>();
    o.metadata.samples = static_cast<long>(r.get<std::int64_t>());
    o.outside = r.get<std::uint8_t>() != 0;
    if (r.get<std::uint8_t>() != 0) {
      const std::string message = r.text();
      const auto error = r.get<std::int32_t>();
      o.read.failure = IoError(message, error, r.text());
    }
    CorrelativeFile& file = o.read.file;
    file.without_profile = static_cast<std::size_t>(r.get<std::uint64_t>());
    file.warnings.resize(r.count(1));
    for (std::string& warning : file.warnings) warning = r.text();
    file.samples.resize(r.count(1));
    for (Sample& s : file.samples) {
      s.datetime = r.get<double>();
      s.latitude = r.get<double>();
      s.longitude = r.get<double>();
      s.index = static_cast<std::size_t>(r.get<std::uint64_t>());
      for (std::vector<double>* v :
           {&s.profile.lower, &s.profile.upper, &s.profile.column, &s.profile.altitude, &s.profile.density})
        *v = r.doubles();
    }
  }
  if (!r.done()) throw std::runtime_error("bytes left over");
  return outcomes;
}

namespace {

// Runs of consecutive files, a worker's share at a time: about four a worker, so that one that
// meets larger files does not hold the others up for long, and at most 64 files or 16 MB of them
// (but for a single larger file), so that what waits for its turn in the parent stays bounded.
std::vector<std::pair<std::size_t, std::size_t>> runs_of(const std::vector<std::string>& paths, unsigned workers) {
  const std::size_t files = paths.size(), wanted = std::max<std::size_t>(1, workers) * 4;
  const std::size_t length = std::clamp<std::size_t>((files + wanted - 1) / wanted, 1, 64);
  constexpr std::uintmax_t most_bytes = std::uintmax_t{16} << 20;
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::uintmax_t bytes = 0;
  for (std::size_t f = 0; f < files; ++f) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(paths[f], error);
    if (error) size = 0;
    if (runs.empty() || runs.back().second - runs.back().first >= length || bytes + size > most_bytes) {
      runs.emplace_back(f, f);
      bytes = 0;
    }
    ++runs.back().second;
    bytes += size;
  }
  return runs;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// False at the end of the pipe before `size` bytes.
bool read_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A message: its length, then its bytes.
bool send(int fd, const std::string& bytes) {
  const auto length = static_cast<std::uint64_t>(bytes.size());
  return write_all(fd, reinterpret_cast<const char*>(&length), sizeof length) &&
         write_all(fd, bytes.data(), bytes.size());
}

bool receive(int fd, std::string& bytes) {
  std::uint64_t length = 0;
  if (!read_all(fd, reinterpret_cast<char*>(&length), sizeof length)) return false;
  bytes.resize(static_cast<std::size_t>(length));
  return read_all(fd, bytes.data(), bytes.size());
}

// What a worker sends for a run: whether memory ran out, then the outcomes.
constexpr std::uint8_t run_read = 0, run_out_of_memory = 1;

struct Worker {
  pid_t pid = -1;
  int commands = -1;        // the parent's end: which run to read next
  int results = -1;         // the parent's end: the outcomes
  std::ptrdiff_t run = -1;  // the run it reads, -1 while idle
};

[[noreturn]] void work(const Worker& self, const std::vector<std::string>& paths, const std::vector<std::string>& shown,
                       const ReadSettings& settings) {
  for (;;) {
    std::uint64_t range[2];
    if (!read_all(self.commands, reinterpret_cast<char*>(range), sizeof range)) ::_exit(0);
    const auto from = static_cast<std::ptrdiff_t>(range[0]), to = static_cast<std::ptrdiff_t>(range[1]);
    std::string message(1, static_cast<char>(run_read));
    try {
      message += outcome_bytes(read_outcomes({paths.begin() + from, paths.begin() + to},
                                             {shown.begin() + from, shown.begin() + to}, settings));
    } catch (const std::bad_alloc&) {
      message.assign(1, static_cast<char>(run_out_of_memory));
    }
    if (!send(self.results, message)) ::_exit(1);
  }
}

// The worker processes, ended and reaped however the reading ends.
class Workers {
 public:
  Workers(unsigned count, const std::vector<std::string>& paths, const std::vector<std::string>& shown,
          const ReadSettings& settings) {
    const pid_t parent = ::getpid();
    for (unsigned k = 0; k < count; ++k) {
      int commands[2], results[2];
      if (::pipe(commands) != 0) break;
      if (::pipe(results) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        break;
      }
      const pid_t pid = ::fork();
      if (pid < 0) {
        for (int fd : {commands[0], commands[1], results[0], results[1]}) ::close(fd);
        break;
      }
      if (pid == 0) {
        // A worker: it ends with the parent, and leaves the signals that end a run to their
        // default, since it has no outputs of its own to remove.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
        for (const Worker& other : workers_)
          for (int fd : {other.commands, other.results}) ::close(fd);
        ::close(commands[1]);
        ::close(results[0]);
        Worker self;
        self.commands = commands[0];
        self.results = results[1];
        work(self, paths, shown, settings);
      }
      ::close(commands[0]);
      ::close(results[1]);
      Worker w;
      w.pid = pid;
      w.commands = commands[1];
      w.results = results[0];
      workers_.push_back(w);
    }
  }
  ~Workers() {
    for (Worker& w : workers_) {
      ::close(w.commands);
      ::close(w.results);
      if (w.run >= 0) ::kill(w.pid, SIGKILL);  // it has nothing left to say
    }
    for (Worker& w : workers_) {
      int status = 0;
      while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  std::vector<Worker>& all() { return workers_; }

 private:
  std::vector<Worker> workers_;
};

}  // namespace

void read_in_order(const std::vector<std::string>& paths, const std::vector<std::string>& shown,
                   const ReadSettings& settings, unsigned workers,
                   const std::function<void(std::size_t, FileOutcome&)>& take) {
  const auto runs = runs_of(paths, workers);
  auto alone = [&](std::size_t from_run) {
    for (std::size_t r = from_run; r < runs.size(); ++r) {
      const auto [from, to] = runs[r];
      std::vector<FileOutcome> outcomes = read_outcomes(
          {paths.begin() + static_cast<std::ptrdiff_t>(from), paths.begin() + static_cast<std::ptrdiff_t>(to)},
          {shown.begin() + static_cast<std::ptrdiff_t>(from), shown.begin() + static_cast<std::ptrdiff_t>(to)},
          settings);
      for (std::size_t f = from; f < to; ++f) take(f, outcomes[f - from]);
    }
  };
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, runs.size()));
  if (workers <= 1) return alone(0);
  Workers pool(workers, paths, shown, settings);
  std::vector<Worker>& all = pool.all();
  if (all.empty()) return alone(0);
  // Runs are handed out in order, and no further ahead of the next one to take than two a
  // worker, so that the outcomes that wait for their turn stay bounded.
  const std::size_t ahead = 2 * all.size();
  std::size_t next_out = 0, next_in = 0;
  std::map<std::size_t, std::vector<FileOutcome>> waiting;
  auto hand_out = [&](Worker& w) {
    if (next_out >= runs.size() || next_out >= next_in + ahead) return;
    const std::uint64_t range[2] = {runs[next_out].first, runs[next_out].second};
    if (!write_all(w.commands, reinterpret_cast<const char*>(range), sizeof range))
      throw IoError(shown[runs[next_out].first] + ": the process that was to read it has ended");
    w.run = static_cast<std::ptrdiff_t>(next_out++);
  };
  for (Worker& w : all) hand_out(w);
  std::vector<pollfd> polled;
  std::vector<Worker*> polled_workers;
  std::string message;
  while (next_in < runs.size()) {
    if (const auto it = waiting.find(next_in); it != waiting.end()) {
      std::vector<FileOutcome> outcomes = std::move(it->second);
      waiting.erase(it);
      for (std::size_t f = runs[next_in].first; f < runs[next_in].second; ++f)
        take(f, outcomes[f - runs[next_in].first]);
      ++next_in;
      for (Worker& w : all)
        if (w.run < 0) hand_out(w);
      continue;
    }
    polled.clear();
    polled_workers.clear();
    for (Worker& w : all)
      if (w.run >= 0) {
        polled.push_back({w.results, POLLIN, 0});
        polled_workers.push_back(&w);
      }
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw IoError(std::string("o3avk-compare: cannot wait for the processes that read the files: ") +
                    std::strerror(errno));
    }
    for (std::size_t k = 0; k < polled.size(); ++k) {
      if (polled[k].revents == 0) continue;
      Worker& w = *polled_workers[k];
      const auto run = static_cast<std::size_t>(w.run);
      const std::string& first = shown[runs[run].first];
      if (!receive(w.results, message) || message.empty())
        throw IoError(first + ": the process that read it ended before it gave its samples");
      if (static_cast<std::uint8_t>(message[0]) == run_out_of_memory) throw std::bad_alloc();
      try {
        waiting[run] = outcomes_of(std::string_view(message).substr(1));
      } catch (const std::runtime_error&) {
        throw IoError(first + ": the process that read it gave samples that cannot be read back");
      }
      w.run = -1;
      hand_out(w);
    }
  }
}

}  // namespace o3avk::compare
