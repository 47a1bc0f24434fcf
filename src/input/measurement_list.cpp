#include "input/measurement_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "files/errors.hpp"
#include "files/sha256.hpp"
#include "files/system_calls.hpp"
#include "files/text_file.hpp"
#include "parallel/parallel.hpp"
#include "textio/free_format.hpp"
#include "textio/line_limit.hpp"

namespace o3avk::input {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
constexpr long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::string lines_text(std::uint64_t first, std::uint64_t last) {
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + " to " + std::to_string(last);
}

[[noreturn]] void fail_decimal_comma(const textio::FreeFormatReader& reader) {
  throw IoError(reader.file_name() + ", line " + std::to_string(reader.decimal_comma_line()) + ": found '" +
                files::shown_token(reader.decimal_comma()) +
                "', a number with a decimal comma: the decimal separator is a point, and a comma separates values");
}

// What the last read left on its last line, as a message names it: the rest of the line, the
// values of a repeat count beyond the measurement ("1 of the 2 values of '2*300'"), or both.
std::string left_on_line(const textio::FreeFormatReader& reader) {
  std::string rest = "'";
  rest.append(files::shown_token(reader.rest_of_line())).append("'");
  const std::size_t beyond = reader.values_beyond();
  if (beyond == 0) return rest;
  const std::string_view token = reader.repeat_token();
  std::int32_t repeat = 0;  // the reader has taken it as a positive count
  textio::parse_int(token.substr(0, token.find('*')), repeat);
  std::string left = std::to_string(beyond);
  left.append(" of the ").append(std::to_string(repeat)).append(" values of '").append(files::shown_token(token));
  left.append("'");
  if (reader.rest_of_line_held_number()) left.append(", and ").append(rest).append(",");
  return left;
}

// left_on_line, as the warning says it is ignored.
std::string ignored_on_line(const textio::FreeFormatReader& reader) {
  const bool one = reader.values_beyond() == 0 || (reader.values_beyond() == 1 && !reader.rest_of_line_held_number());
  return left_on_line(reader) + (one ? " is ignored" : " are ignored");
}

[[noreturn]] void fail_left_unread(const textio::FreeFormatReader& reader) {
  const std::string where = reader.file_name() + ", line " + std::to_string(reader.line_finished()) +
                            ": the measurement (year, day, column) begun on line " +
                            std::to_string(reader.first_line_read()) + " ends here";
  if (reader.values_beyond() == 0)
    throw IoError(where + " before " + left_on_line(reader) + ", which no measurement would read");
  throw IoError(where + ", leaving " + left_on_line(reader) + " that no measurement would read");
}

// What a measurement's text must say beyond its numbers, checked after each read that ends
// normally. A line is read by one measurement, or ends one that began on an earlier line and
// holds nothing more to read: otherwise the numbers it leaves (after the measurement, or of a
// repeat count) belong to no measurement (a column forgotten, a line that lost its year), and
// every later measurement is shifted. A number with a decimal comma reads as two. An IoError
// where the text says anything else.
inline void check_measurement(const textio::FreeFormatReader& reader) {
  if (!reader.decimal_comma().empty()) fail_decimal_comma(reader);
  if (reader.ran_into_next_line()) fail_left_unread(reader);
}

// Whether the last read left values on its line (after it, or of a repeat count), which the
// list ignores with a warning.
inline bool left_values(const textio::FreeFormatReader& reader) {
  return reader.rest_of_line_held_number() || reader.values_beyond() > 0;
}

// The reads of one piece of the held text. Places are counted from the piece's start, lines
// from its first line (0).
struct PieceScan {
  std::size_t stop = 0;     // where the read after the last one starts
  bool open_read = false;   // the last read met the end of the held text unfinished; it starts at `stop`
  std::uint64_t lines = 0;  // line ends passed before `stop`
  std::uint64_t count = 0;
  std::vector<std::pair<std::size_t, std::uint64_t>> chunk_starts;  // place and line of every chunk's first read
  std::vector<std::size_t> chunk_ends;                              // where every chunk's last read ended
  std::uint64_t with_more = 0;
  std::uint64_t first_with_more = 0;
  std::string first_more;  // what the read ignored on that line, as the warning says it
  // Of an open read at the end of the file: the items it met and the lines that held them.
  std::size_t open_items = 0;
  std::uint64_t open_first_line = 0, open_last_line = 0;
  double first_time = nan;
  double last_time = nan;
  // Whether the piece's times are all known and strictly increasing, and its first and last.
  bool in_time_order = true;
  double opening_time = nan;
  double closing_time = nan;
  bool failed = false;  // a malformed token; read again from the right line for the message
};

// The reads that start before `end` in `text`, which begins at the start of line `first_line`
// and runs to the end of what is held, the end of the file where `at_end`; at the file's first
// byte where `file_start`. An IoError for a malformed token or a measurement that
// check_measurement refuses, and for a file whose first bytes are no text the reader takes.
PieceScan scan_piece(std::string_view text, std::size_t end, const std::string& name, std::uint64_t first_line,
                     bool file_start, bool at_end, bool time_range) {
  textio::FreeFormatReader reader =
      file_start ? textio::FreeFormatReader(name, text) : textio::FreeFormatReader(name, text, first_line);
  reader.watch_rest_of_line(true);
  PieceScan s;
  while (reader.position() < end) {
    const std::size_t start = reader.position();
    const std::uint64_t line = reader.line();
    double values[3] = {0.0, 0.0, 0.0};
    if (!reader.try_read(values)) {
      s.open_read = true;
      if (!at_end && reader.first_line_read() == 0) {
        // Blank lines only, and no read begun: the next one starts after them, where the held
        // text ends with a line. A long run of blank lines is then passed a window at a time,
        // not held whole in a window grown for it.
        s.stop = reader.position();
        s.lines = reader.line() - first_line;
        return s;
      }
      s.stop = start;
      s.lines = line - first_line;
      if (at_end && reader.items_found() > 0) {
        // Dropped, but not misread: a decimal comma there is refused as anywhere else.
        if (!reader.decimal_comma().empty()) fail_decimal_comma(reader);
        s.open_items = reader.items_found();
        s.open_first_line = reader.first_line_read() - first_line;
        s.open_last_line = reader.last_line_read() - first_line;
      }
      return s;
    }
    check_measurement(reader);
    if (s.count % list_chunk_size == 0) {
      s.chunk_starts.emplace_back(start, line - first_line);
      s.chunk_ends.push_back(0);
    }
    s.chunk_ends.back() = reader.position();
    ++s.count;
    if (left_values(reader) && s.with_more++ == 0) {
      s.first_with_more = reader.line_finished() - first_line;
      s.first_more = ignored_on_line(reader);
    }
    if (time_range) {
      const double t = datetime_of(values[0], values[1]);
      note_time(t, s.first_time, s.last_time);
      if (s.count == 1)
        s.opening_time = t;
      else if (!(t > s.closing_time))
        s.in_time_order = false;
      if (std::isnan(t)) s.in_time_order = false;
      s.closing_time = t;
    }
  }
  s.stop = reader.position();
  s.lines = reader.line() - first_line;
  return s;
}

// Whether a line ends with text[i], as the reader sees it: a CR is one only where what follows
// it is held and is no LF.
bool ends_line(std::string_view text, std::size_t i) {
  return text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] != '\n');
}

// Where the first line that starts at or after `from` starts, or text.size().
std::size_t next_line_start(std::string_view text, std::size_t from) {
  if (from == 0) return 0;
  for (std::size_t i = from - 1; i < text.size(); ++i)
    if (ends_line(text, i)) return i + 1;
  return text.size();
}

// Where the last whole line of the held text ends, or 0.
std::size_t last_line_end(std::string_view text) {
  for (std::size_t i = text.size(); i-- > 0;)
    if (ends_line(text, i)) return i + 1;
  return 0;
}

[[noreturn]] void fail_changed(const std::string& name) {
  throw IoError(name + ": changed while the run was reading it");
}

}  // namespace

void note_time(double t, double& first, double& last) {
  if (std::isnan(t)) return;
  if (std::isnan(first) || t < first) first = t;
  if (std::isnan(last) || t > last) last = t;
}

double datetime_of(double year, double day) {
  if (!std::isfinite(year) || !std::isfinite(day) || std::fabs(year) > 1e7) return nan;
  constexpr long long epoch = days_from_civil(2000, 1, 1);
  const auto whole_year = static_cast<long long>(std::trunc(year));
  const double t = static_cast<double>(days_from_civil(whole_year, 1, 1) - epoch) + (day - 1.0);
  // Only the years 1 ... 9999 have dates that every reader of the product decodes (Python's
  // datetime, ISO 8601's four digits); a single time beyond them, a day of 1e300, leaves xarray
  // unable to decode any time of the file.
  constexpr auto first = static_cast<double>(days_from_civil(1, 1, 1) - epoch);
  constexpr auto end = static_cast<double>(days_from_civil(10000, 1, 1) - epoch);
  return t >= first && t < end ? t : nan;
}

// The scan's progress through the list, one held window after another.
struct MeasurementList::Scan {
  MeasurementList& list;
  const ListScanOptions& options;
  unsigned threads;
  std::uint64_t offset = 0;         // where the held text starts in the file
  std::uint64_t line = 1;           // the number of its first line
  double last_accepted_time = nan;  // the datetime of the last measurement accepted

  // Scans the held text, the file's end where `at_end`; returns how much of it is done. The
  // rest (a line not yet whole, a read not yet finished) is held again with what follows.
  std::size_t scan_window(std::string_view text, bool at_end) {
    const std::string_view held = text;
    const bool held_all = at_end;
    // A line too long for any list is reported after what the lines before it hold, as the
    // reads would meet the two in turn; a window of another size reports the same.
    const std::optional<textio::LongLine> long_line = textio::find_long_line(text, line);
    if (long_line) {
      text = text.substr(0, long_line->start);
      at_end = false;
    }
    const std::size_t cut = at_end ? text.size() : last_line_end(text);
    if (cut == 0) {
      if (long_line) textio::fail_long_line(list.file_name_, long_line->line, "measurement list");
      return 0;
    }
    text = text.substr(0, cut);
    if (offset == 0) {
      // The file's first bytes tell UTF-16 and UTF-32 text, up to four of them, though its first
      // line may hold fewer: the first piece's reader sees only that line.
      if (held.size() < 4 && !held_all) return 0;
      const textio::FreeFormatReader first_bytes(list.file_name_, held);
    }
    // Pieces from line starts; small ones are not worth a thread.
    constexpr std::size_t least_piece = 64 << 10;
    const std::size_t wanted =
        options.pieces > 0 ? options.pieces : std::min<std::size_t>(threads, cut / least_piece + 1);
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 1; k < wanted; ++k) {
      const std::size_t s = next_line_start(text, k * cut / wanted);
      if (s < cut && s > starts.back()) starts.push_back(s);
    }
    auto end_of = [&](std::size_t j) { return j + 1 < starts.size() ? starts[j + 1] : cut; };

    // Each piece as if a read started at its first line, which is so unless the read before it
    // continues there.
    std::vector<PieceScan> scans(starts.size());
    std::vector<std::function<void()>> jobs;
    for (std::size_t j = 0; j < starts.size(); ++j)
      jobs.emplace_back([&, j] {
        try {
          scans[j] = scan_piece(text.substr(starts[j]), end_of(j) - starts[j], list.file_name_, 1,
                                offset == 0 && starts[j] == 0, at_end, options.time_range);
        } catch (const IoError&) {
          scans[j].failed = true;
        }
      });
    parallel::run_all(jobs, threads);

    std::size_t pos = 0;  // where the next read starts
    for (std::size_t j = 0; j < starts.size(); ++j) {
      if (pos >= end_of(j)) continue;  // the piece lies within a read of the piece before
      PieceScan again;
      const PieceScan* piece = &scans[j];
      if (pos != starts[j] || piece->failed) {
        again = scan_piece(text.substr(pos), end_of(j) - pos, list.file_name_, line, offset == 0 && pos == 0, at_end,
                           options.time_range);
        piece = &again;
      }
      accept(*piece, pos);
      pos += piece->stop;
      if (piece->open_read) break;
    }
    if (long_line) textio::fail_long_line(list.file_name_, long_line->line, "measurement list");
    return pos;
  }

  void accept(const PieceScan& piece, std::size_t pos) {
    for (std::size_t k = 0; k < piece.chunk_starts.size(); ++k) {
      const auto [place, rel_line] = piece.chunk_starts[k];
      const std::uint64_t done = k * list_chunk_size;
      list.chunks_.push_back(
          {offset + pos + place, offset + pos + piece.chunk_ends[k], line + rel_line, list.size_ + done,
           static_cast<std::uint32_t>(std::min<std::uint64_t>(list_chunk_size, piece.count - done))});
    }
    if (piece.with_more > 0) {
      if (list.lines_with_more_ == 0) {
        list.first_line_with_more_ = line + piece.first_with_more;
        list.first_more_ = piece.first_more;
      }
      list.lines_with_more_ += piece.with_more;
    }
    if (piece.open_items > 0) {
      list.incomplete_items_ = piece.open_items;
      list.incomplete_first_line_ = line + piece.open_first_line;
      list.incomplete_last_line_ = line + piece.open_last_line;
    }
    note_time(piece.first_time, list.first_datetime_, list.last_datetime_);
    note_time(piece.last_time, list.first_datetime_, list.last_datetime_);
    if (piece.count > 0) {
      if (!piece.in_time_order || (list.size_ > 0 && !(piece.opening_time > last_accepted_time)))
        list.in_time_order_ = false;
      last_accepted_time = piece.closing_time;
    }
    list.size_ += piece.count;
    line += piece.lines;
  }

  // Every window of the text that `hold(from, length, at_end)` gives: from the file's offset
  // `from`, `length` bytes or fewer where the file ends (then setting at_end).
  template <class Hold>
  void run(Hold hold) {
    std::size_t window = std::max<std::size_t>(options.window, 1);
    for (;;) {
      bool at_end = false;
      const std::string_view text = hold(offset, window, at_end);
      const std::size_t done = scan_window(text, at_end);
      if (at_end) return;
      // A read longer than the window is held whole in a larger one.
      if (text.size() - done >= window / 2) window *= 2;
      offset += done;
    }
  }
};

MeasurementList::MeasurementList(MeasurementList&& other) noexcept { *this = std::move(other); }

MeasurementList& MeasurementList::operator=(MeasurementList&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    file_name_ = std::move(other.file_name_);
    fd_ = std::exchange(other.fd_, -1);
    text_ = std::move(other.text_);
    text_size_ = other.text_size_;
    modified_ = other.modified_;
    size_ = other.size_;
    chunks_ = std::move(other.chunks_);
    lines_with_more_ = other.lines_with_more_;
    first_line_with_more_ = other.first_line_with_more_;
    first_more_ = std::move(other.first_more_);
    incomplete_items_ = other.incomplete_items_;
    incomplete_first_line_ = other.incomplete_first_line_;
    incomplete_last_line_ = other.incomplete_last_line_;
    first_datetime_ = other.first_datetime_;
    last_datetime_ = other.last_datetime_;
    in_time_order_ = other.in_time_order_;
  }
  return *this;
}

MeasurementList::~MeasurementList() {
  if (fd_ >= 0) ::close(fd_);
}

MeasurementList MeasurementList::scan_text(std::string text, const std::string& file_name,
                                           const ListScanOptions& options) {
  MeasurementList list;
  list.file_name_ = file_name;
  list.text_ = std::move(text);
  list.text_size_ = list.text_.size();
  if (options.digest != nullptr) options.digest->update(list.text_);
  Scan scan{list, options, parallel::thread_count(options.threads)};
  const std::string_view all = list.text_;
  scan.run([&](std::uint64_t from, std::size_t length, bool& at_end) {
    const std::string_view held = all.substr(from, length);
    at_end = from + held.size() == all.size();
    return held;
  });
  return list;
}

MeasurementList MeasurementList::scan_stream(int fd, const std::string& file_name, const ListScanOptions& options) {
  MeasurementList list;
  list.file_name_ = file_name;
  Scan scan{list, options, parallel::thread_count(options.threads)};
  std::string& text = list.text_;
  bool file_ended = false;
  // The text is kept whole for the second pass, but scanned as it comes: a stream that is no
  // list (a device, a binary file) ends at its first fault, not at the end of memory.
  scan.run([&](std::uint64_t from, std::size_t length, bool& at_end) {
    if (!file_ended && text.size() - from < length) {
      std::size_t used = text.size();
      text.resize(from + length);
      while (used < text.size()) {
        const ssize_t got =
            files::retry_interrupted([&] { return ::read(fd, text.data() + used, text.size() - used); });
        if (got < 0) files::fail(file_name, "cannot be read", errno);
        if (got == 0) {
          file_ended = true;
          break;
        }
        if (options.digest != nullptr)
          options.digest->update(std::string_view(text.data() + used, static_cast<std::size_t>(got)));
        used += static_cast<std::size_t>(got);
      }
      text.resize(used);
    }
    const std::string_view held = std::string_view(text).substr(from, length);
    at_end = file_ended && from + held.size() == text.size();
    return held;
  });
  ::close(fd);
  list.text_size_ = text.size();
  return list;
}

MeasurementList MeasurementList::scan_file(const std::filesystem::path& path, const std::string& file_name,
                                           const ListScanOptions& options) {
  struct stat st {};
  const int fd = files::open_input_file(path, file_name, st);
  if (!S_ISREG(st.st_mode)) {
    try {
      return scan_stream(fd, file_name, options);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  MeasurementList list;
  list.file_name_ = file_name;
  list.fd_ = fd;
  list.modified_ = st.st_mtim;
  Scan scan{list, options, parallel::thread_count(options.threads)};
  std::unique_ptr<char[]> buffer;  // not filled before the file's bytes are read into it
  std::size_t capacity = 0;
  std::uint64_t buffer_from = 0;  // the file offset of buffer[0]
  std::uint64_t read_to = 0;      // the file offset after the last byte read
  bool file_ended = false;
  const auto expected_size = static_cast<std::uint64_t>(st.st_size);
  scan.run([&](std::uint64_t from, std::size_t length, bool& at_end) {
    // No more room than the rest of the file needs, and one byte to see its end.
    if (expected_size >= from)
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, expected_size - from + 1));
    // Keep what is still wanted of the text held, then read on.
    const auto kept = static_cast<std::size_t>(read_to - from);
    length = std::max(length, kept + 1);
    if (length > capacity) {
      std::unique_ptr<char[]> larger(new char[length]);
      if (kept > 0) std::memcpy(larger.get(), buffer.get() + (from - buffer_from), kept);
      buffer = std::move(larger);
      capacity = length;
    } else if (kept > 0) {
      std::memmove(buffer.get(), buffer.get() + (from - buffer_from), kept);
    }
    buffer_from = from;
    std::size_t held = kept;
    if (!file_ended) {
      const std::size_t got = files::read_at(fd, buffer.get() + held, length - held, read_to, file_name);
      if (options.digest != nullptr) options.digest->update(std::string_view(buffer.get() + held, got));
      file_ended = got < length - held;
      held += got;
      read_to += got;
    }
    // A full window leaves the end to be found by the next read.
    at_end = file_ended;
    return std::string_view(buffer.get(), held);
  });
  list.text_size_ = read_to;
  return list;
}

void MeasurementList::read_chunk(std::size_t c, std::vector<Measurement>& out, std::string& scratch) const {
  const ListChunk& chunk = chunks_[c];
  const auto length = static_cast<std::size_t>(chunk.end - chunk.offset);
  std::string_view text;
  if (fd_ >= 0) {
    scratch.resize(length);
    if (files::read_at(fd_, scratch.data(), length, chunk.offset, file_name_) < length) fail_changed(file_name_);
    text = scratch;
  } else {
    text = std::string_view(text_).substr(chunk.offset, length);
  }
  textio::FreeFormatReader reader(file_name_, text, chunk.line);
  reader.watch_rest_of_line(true);
  out.resize(chunk.count);
  try {
    for (Measurement& m : out) {
      double values[3] = {0.0, 0.0, 0.0};
      if (!reader.try_read(values)) fail_changed(file_name_);
      check_measurement(reader);
      m = {values[0], values[1], values[2]};
    }
  } catch (const IoError&) {
    fail_changed(file_name_);
  }
}

std::vector<Measurement> MeasurementList::read_all() const {
  std::vector<Measurement> all;
  all.reserve(size_);
  std::vector<Measurement> chunk;
  std::string scratch;
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    read_chunk(c, chunk, scratch);
    all.insert(all.end(), chunk.begin(), chunk.end());
  }
  return all;
}

void MeasurementList::check_unchanged() const {
  if (fd_ < 0) return;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != text_size_ ||
      st.st_mtim.tv_sec != modified_.tv_sec || st.st_mtim.tv_nsec != modified_.tv_nsec)
    fail_changed(file_name_);
}

std::string more_numbers_warning(const MeasurementList& list) {
  if (list.lines_with_more() == 0) return "";
  const bool one = list.lines_with_more() == 1;
  return list.file_name() + ": " + std::to_string(list.lines_with_more()) + (one ? " line holds" : " lines hold") +
         " more than 3 numbers; only the first 3 of each line are read (first: line " +
         std::to_string(list.first_line_with_more()) + ", where " + list.first_more_ignored() + ")";
}

std::string incomplete_measurement_warning(const MeasurementList& list) {
  if (list.incomplete_items() == 0) return "";
  return list.file_name() + ", " + lines_text(list.incomplete_first_line(), list.incomplete_last_line()) +
         ": the file ends after " + std::to_string(list.incomplete_items()) +
         " of a measurement's 3 numbers (year, day, column); the incomplete measurement is dropped";
}

}  // namespace o3avk::input
