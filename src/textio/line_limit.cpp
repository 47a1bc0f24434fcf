#include "textio/line_limit.hpp"

#include <cstring>

#include "files/errors.hpp"

namespace o3avk::textio {

namespace {

// Whether text[i], a CR, ends its line: no LF follows it (a CR at the end of the text does).
bool lone_cr(std::string_view text, std::size_t i) { return i + 1 == text.size() || text[i + 1] != '\n'; }

// The line ends in text[0, to).
std::uint64_t line_ends_before(std::string_view text, std::size_t to) {
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < to; ++i)
    if (text[i] == '\n' || (text[i] == '\r' && lone_cr(text, i))) ++ends;
  return ends;
}

}  // namespace

std::optional<LongLine> find_long_line(std::string_view text, std::uint64_t first_line) {
  // Between two LFs a CR alone only splits the stretch further: a stretch no longer than the
  // limit holds no long line, and only the rare longer one is looked at byte by byte.
  std::size_t from = 0;
  while (from < text.size()) {
    const void* lf = std::memchr(text.data() + from, '\n', text.size() - from);
    const std::size_t to =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    if (to - from > max_line_length) {
      std::size_t start = from;
      for (std::size_t i = from; i <= to; ++i) {
        const bool ends = i == to || (text[i] == '\r' && lone_cr(text, i));
        if (!ends) continue;
        // The CR of a CR LF belongs to the line end.
        const std::size_t length = i - start - (i == to && lf != nullptr && i > start && text[i - 1] == '\r' ? 1 : 0);
        if (length > max_line_length) return LongLine{first_line + line_ends_before(text, start), start};
        start = i + 1;
      }
    }
    from = to + 1;
  }
  return std::nullopt;
}

void fail_long_line(const std::string& file_name, std::uint64_t line, const char* what) {
  throw IoError(file_name + ", line " + std::to_string(line) + ": a line longer than 1 MiB, which no " +
                std::string(what) + " holds; is it a text file?");
}

void refuse_long_lines(std::string_view text, const std::string& file_name, const char* what) {
  if (const std::optional<LongLine> long_line = find_long_line(text)) fail_long_line(file_name, long_line->line, what);
}

}  // namespace o3avk::textio
