// o3avk-measure [--first-record NAME] DIR COMMAND [ARGS...]: runs COMMAND in DIR and prints its
// wall time, CPU time (user + system) and peak resident memory, as one line:
//   wall_s=1.234 cpu_s=2.345 max_rss_mb=56.7 status=0
// With --first-record, also first_record_s: when the temporary of output NAME (NAME.*.tmp in
// DIR) first held more than its header, that is when the first chunk of records was written.

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Whether a temporary of `name` in `dir` holds more than a header's few hundred bytes.
bool records_written(const char* dir, const std::string& name) {
  DIR* d = opendir(dir);
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.rfind(name + ".", 0) != 0 || entry.size() < 4 || entry.substr(entry.size() - 4) != ".tmp") continue;
    struct stat st {};
    if (stat((std::string(dir) + "/" + entry).c_str(), &st) == 0 && st.st_size > 4096) found = true;
  }
  closedir(d);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  std::string watched;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--first-record") == 0) {
    watched = argv[2];
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: o3avk-measure [--first-record NAME] DIR COMMAND [ARGS...]\n");
    return 2;
  }
  const char* dir = argv[first];
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir) != 0) _exit(126);
    execvp(argv[first + 1], argv + first + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  double first_record = -1.0;
  if (!watched.empty()) {
    // Poll every 0.1 ms until the records appear or the command ends.
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
      if (records_written(dir, watched)) {
        first_record = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        break;
      }
      usleep(100);
    }
  }
  if (watched.empty() || first_record >= 0.0) wait4(child, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::printf("wall_s=%.6f cpu_s=%.6f max_rss_mb=%.1f status=%d", wall, cpu,
              static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (!watched.empty()) std::printf(" first_record_s=%.4f", first_record);
  std::printf("\n");
  return 0;
}
