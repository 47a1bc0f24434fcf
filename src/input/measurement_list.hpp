#pragma once
// The user's list of measurements: free-format triples of year, day number and ozone column.
//
// A list of any length is read in two passes, neither of which holds it whole. The scan reads
// the file a window at a time, checks every measurement and splits the list into chunks whose
// reads start at known places; pieces of a window are parsed in parallel, each from a line
// start, and a piece whose first line turns out to continue the read before it is read again
// from where that read ended. The run then reads each chunk again, on whichever thread
// evaluates it.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace o3avk::files {
class Sha256;
}

namespace o3avk::input {

struct Measurement {
  double year = 0.0;    // written back out truncated toward zero
  double day = 0.0;     // day of the year as read, fractions allowed
  double column = 0.0;  // ozone vertical column, DU

  bool operator==(const Measurement&) const = default;
};

// Days since 2000-01-01 00:00 UT in the proleptic Gregorian calendar from a year and a day
// number as read: day 1.0 is 1 January 00:00 UT of the year (its whole part, as the record shows
// it). NaN where either is not a finite number, where the year lies beyond 1e7, and where the
// time falls outside the years 1 ... 9999 (before 0001-01-01 00:00, or at 10000-01-01 00:00
// or later).
double datetime_of(double year, double day);

// Widens the range [first, last] of datetimes (NaN, NaN while it is empty) to hold t; a t that
// is NaN leaves it as it is.
void note_time(double t, double& first, double& last);

// Consecutive measurements whose reads start at a known place of the file.
struct ListChunk {
  std::uint64_t offset = 0;  // the byte at which the first read starts (a line's start)
  std::uint64_t end = 0;     // the byte after the line on which the last read ends
  std::uint64_t line = 0;    // that line's number
  std::uint64_t first = 0;   // index of the chunk's first measurement in the list
  std::uint32_t count = 0;   // at most list_chunk_size
};
inline constexpr std::uint32_t list_chunk_size = 256;

struct ListScanOptions {
  unsigned threads = 0;             // at most this many threads, and no more than the usable processors (0: as many)
  bool time_range = false;          // find the earliest and latest datetime_of of the measurements
  files::Sha256* digest = nullptr;  // where given, every byte of the file goes into it, in order
  std::size_t window = 8 << 20;     // bytes held at once (more only for a read longer than that)
  unsigned pieces = 0;              // parts of a window parsed in parallel; 0: one per thread
};

class MeasurementList {
 public:
  MeasurementList() = default;  // the empty list
  MeasurementList(MeasurementList&&) noexcept;
  MeasurementList& operator=(MeasurementList&&) noexcept;
  MeasurementList(const MeasurementList&) = delete;
  MeasurementList& operator=(const MeasurementList&) = delete;
  ~MeasurementList();

  // Scans the list file at `path`; `file_name` is what messages call it. Every complete
  // measurement of the text counts, in file order; the end of the file ends the list and drops
  // an incomplete last measurement. An IoError with its lines for a token that is not a real, a
  // number with a decimal comma (178,01) and a measurement begun on an earlier line whose last
  // line holds more numbers than it takes, and a line longer than textio::max_line_length; as for
  // a file that cannot be opened or read, and one in UTF-16 or UTF-32 (a UTF-8 byte order mark at
  // its start is passed over). A file that is not a regular one (a pipe) is held in memory whole,
  // and scanned as it is read.
  static MeasurementList scan_file(const std::filesystem::path& path, const std::string& file_name,
                                   const ListScanOptions& options = {});
  // The same for a list given as text.
  static MeasurementList scan_text(std::string text, const std::string& file_name, const ListScanOptions& options = {});

  std::uint64_t size() const { return size_; }
  const std::vector<ListChunk>& chunks() const { return chunks_; }
  // The measurements of chunk `c`, read again; safe from several threads at once. `scratch`
  // holds the chunk's text. An IoError where the file no longer holds what the scan found.
  void read_chunk(std::size_t c, std::vector<Measurement>& out, std::string& scratch) const;
  // Every measurement, for lists that fit in memory.
  std::vector<Measurement> read_all() const;
  // An IoError where the file has changed since the scan (its size or modification time).
  void check_unchanged() const;

  // Lines on which a measurement ended with more numbers after it, which the read ignores
  // (a fourth column, a second measurement on the line, a repeat count that gives more values
  // than the measurement takes: 2*300 as its column), and the first of them.
  std::uint64_t lines_with_more() const { return lines_with_more_; }
  std::uint64_t first_line_with_more() const { return first_line_with_more_; }
  // What the read ignored on that first line, as the warning says it: "'0.82' is ignored", "1
  // of the 2 values of '2*300' is ignored".
  const std::string& first_more_ignored() const { return first_more_; }
  // The items (0 for none) of an incomplete measurement at the end of the file, which the list
  // drops, and the first and last line that hold them.
  std::size_t incomplete_items() const { return incomplete_items_; }
  std::uint64_t incomplete_first_line() const { return incomplete_first_line_; }
  std::uint64_t incomplete_last_line() const { return incomplete_last_line_; }
  // The earliest and latest datetime_of of the measurements (with options.time_range), NaN
  // where no measurement has one.
  double first_datetime() const { return first_datetime_; }
  double last_datetime() const { return last_datetime_; }
  // Whether (with options.time_range) every measurement's datetime_of is known and later than
  // the one before it's: the list is in time order as it stands.
  bool in_time_order() const { return in_time_order_; }
  const std::string& file_name() const { return file_name_; }

 private:
  struct Scan;
  friend struct Scan;
  // scan_file's read of a file that is not a regular one (a pipe, a device), open as `fd`,
  // which it closes where it returns.
  static MeasurementList scan_stream(int fd, const std::string& file_name, const ListScanOptions& options);

  std::string file_name_;
  int fd_ = -1;       // the list file, kept open for the second pass
  std::string text_;  // or the whole text, where it is not a regular file
  std::uint64_t text_size_ = 0;
  std::timespec modified_{};
  std::uint64_t size_ = 0;
  std::vector<ListChunk> chunks_;
  std::uint64_t lines_with_more_ = 0;
  std::uint64_t first_line_with_more_ = 0;
  std::string first_more_;
  std::size_t incomplete_items_ = 0;
  std::uint64_t incomplete_first_line_ = 0;
  std::uint64_t incomplete_last_line_ = 0;
  double first_datetime_ = std::numeric_limits<double>::quiet_NaN();
  double last_datetime_ = std::numeric_limits<double>::quiet_NaN();
  bool in_time_order_ = true;
};

// The warning for the lines that held more numbers than a measurement uses (without the
// "warning: " before it), or "" for none.
std::string more_numbers_warning(const MeasurementList& list);
// The warning for an incomplete measurement at the end of the list, or "" for none.
std::string incomplete_measurement_warning(const MeasurementList& list);

}  // namespace o3avk::input
