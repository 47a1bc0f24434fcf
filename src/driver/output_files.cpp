/*
 * Produces the text outputs' headers, records and progress lines, and keeps unfinished files from
 * appearing under their final names. A PendingFile writes to a temporary beside the target;
 * commit() renames it into place, and destruction without a commit deletes it. Its path is
 * registered in a small table meanwhile, from which the signal handler removes temporaries when
 * the run is interrupted.
 */
#include "driver/output_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "textio/errors.hpp"
#include "textio/fixed_width.hpp"

namespace o3avk::driver {

namespace {

// Temporary files being written, for the signal handler; a lock-free atomic pointer may be read
// there.
constexpr int max_pending = 4;
std::atomic<const char*> pending_paths[max_pending];

// The exchange claims an empty slot in one step, so two threads cannot take the same one. The
// pointer is stored, not the text: the string must stay alive and unchanged until it is
// unregistered.
void register_pending(const char* path) {
  for (auto& slot : pending_paths) {
    const char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, path)) return;
  }
}

// Compares addresses, so it needs the very pointer that was registered; an equal path in another
// string would not match.
void unregister_pending(const char* path) {
  for (auto& slot : pending_paths) {
    const char* expected = path;
    if (slot.compare_exchange_strong(expected, nullptr)) return;
  }
}

// Restricted to calls that are allowed in a signal handler. Restoring the default action before
// raising again lets the process end by the signal itself, which its parent can then see.
extern "C" void remove_pending_and_reraise(int signal_number) {
  for (auto& slot : pending_paths)
    if (const char* path = slot.load()) ::unlink(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Degree sign as the single byte 0xB0 (Latin-1).
const std::string degree = "\xB0";

std::string position_lines(const RunSettings& s) {
  return "% Latitude (" + degree + ")                    : " + textio::fixed2_field(6, s.site_lat_given) + "\r\n" +
         "% Longitude (" + degree + ")                   : " + textio::fixed2_field(6, s.site_lon_given) + "\r\n" +
         "% Wavelength (nm)                 : " + textio::fixed2_field(6, s.wavelength) + "\r\n";
}

[[noreturn]] void fail(const std::string& name, const char* what, int err) {
  throw InputError(name + ": " + what + ": " + std::strerror(err));
}

}  // namespace

void remove_temporaries_on_signals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal_number, remove_pending_and_reraise);
}

std::string avk_header(const RunSettings& settings) {
  return "% O3 column averaging kernels\r\n" + position_lines(settings) +
         "% Year Day number   O3 vertical column (DU)   O3 column AVK (altitude range: 0.5-59.5km/step 1km)\r\n";
}

std::string prof_header(const RunSettings& settings) {
  const char* unit = settings.unit_option == 1 ? "molec/cm3" : "vmr";
  return "% O3 profiles corresponding to averaging kernels\r\n" + position_lines(settings) +
         "% Year Day number   O3 vertical column (DU)   O3 vertical profile (altitude range: 0.5-59.5km/step 1km; unit: " +
         unit + ") \r\n";
}

// `line` must have room for record_length + 2 bytes, and no null byte is added. Blanks are laid
// down first and the fields put over them. Value i starts at 47 + 11 * i, so the last one, i = 59,
// starts at 696.
void format_record(char* line, double year, double day, double column, const double* values) {
  std::memset(line, ' ', record_length);
  textio::put_year(line, year);
  textio::put_fixed2(line + 7, 7, day);
  textio::put_fixed2(line + 26, 7, column);
  for (int i = 0; i < 60; ++i) textio::put_e104(line + 47 + 11 * i, values[i]);
  line[record_length] = '\r';
  line[record_length + 1] = '\n';
}

std::string progress_lines(double year, double day) {
  const std::string year_text = textio::year_field(year);
  // The year text may have at most 12 characters, as the unsigned difference would wrap; one of 4
  // characters gets 8 blanks.
  std::string line(12 - year_text.size(), ' ');
  line += year_text;
  line += "   ";
  char buffer[64];
  std::to_chars_result result{};
  if (std::isfinite(day) && std::fabs(day) < 1e15) {
    // Seventeen significant digits in fixed point, as free-format output shows a double.
    const int whole_digits = std::fabs(day) < 1.0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(day)))) + 1;
    // A day of 123.5 has 3 whole digits, which leaves 14 decimals: 123.50000000000000. Values
    // below 1 count as having one whole digit, which also keeps zero away from the logarithm. The
    // bound of 1e15 keeps the precision from turning negative.
    result = std::to_chars(buffer, buffer + sizeof buffer, day, std::chars_format::fixed, 17 - whole_digits);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, day, std::chars_format::general, 17);
  }
  line.append(buffer, result.ptr);
  line += "\n \n";
  return line;
}

PendingFile::PendingFile(const std::filesystem::path& final_path, std::string display_name)
    : final_path_(final_path), display_name_(std::move(display_name)) {
  // A unique name, created exclusively; mode 0666 lets the umask decide the permissions, as
  // for any newly created file.
  std::random_device entropy;
  // Another attempt is made only when the name is taken; any other error ends the search at once.
  // As the suffix is appended to the final path, both names share a directory and the rename stays
  // within one file system.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.%08x.tmp", static_cast<long>(::getpid()), entropy());
    temp_path_ = final_path_;
    temp_path_ += suffix;
    fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) fail(display_name_, "cannot be created", errno);
  }
  if (fd_ < 0) fail(display_name_, "cannot be created", EEXIST);
  register_pending(temp_path_.c_str());
}

// The slot is cleared while temp_path_ still exists, because it points into that string.
PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) {
    unregister_pending(temp_path_.c_str());
    ::unlink(temp_path_.c_str());
  }
}

// The append position moves only after the whole block is written, and write_at() does not affect
// it.
void PendingFile::write(const char* data, std::size_t size) {
  write_at(appended_, data, size);
  appended_ += size;
}

void PendingFile::write_at(std::size_t offset, const char* data, std::size_t size) const {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(display_name_, "cannot be written", errno);
    }
    data += written;
    offset += static_cast<std::size_t>(written);
    size -= static_cast<std::size_t>(written);
  }
}

void PendingFile::commit() {
  const int fd = fd_;
  // Given up first, so that the destructor does not close the descriptor again if a step below
  // fails.
  fd_ = -1;
  // The result matters, since some file systems report a failed write only on closing. After a
  // failure committed_ is still false, and the destructor deletes the temporary.
  if (::close(fd) != 0) fail(display_name_, "cannot be written", errno);
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) fail(display_name_, "cannot be written", errno);
  committed_ = true;
  unregister_pending(temp_path_.c_str());
}

}  // namespace o3avk::driver
