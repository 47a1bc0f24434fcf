#pragma once
// System calls as every file of the run makes them: retried where a signal interrupts them
// (EINTR), reads and writes completed where the system did part of them, and a failure named for
// the file.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace o3avk::files {

// The call's result, the call made again for as long as a signal interrupts it.
template <class Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Reads `length` bytes of `fd` from `offset` into `to`, or fewer where the file ends first;
// returns how many. A failure is an IoError naming `name`.
std::size_t read_at(int fd, char* to, std::size_t length, std::uint64_t offset, const std::string& name);

// Writes all of `data` to `fd`, at `offset`; a failure is an OutputError naming `name`. Whatever
// the run writes is an output of it (a full disk, a file beyond its size limit, a closed pipe),
// and callers, the Python module among them, tell the two by the kind alone.
void write_all_at(int fd, std::string_view data, std::uint64_t offset, const std::string& name);

// Writes all of `data` to `fd` where it stands (a pipe, a terminal); a failure is an
// OutputError naming `name`.
void write_all(int fd, std::string_view data, const std::string& name);

}  // namespace o3avk::files
