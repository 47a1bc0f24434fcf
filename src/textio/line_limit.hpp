#pragma once
// The longest line a reader of the tool's text files takes. A table's row is some 2 kB, a map's
// 6 kB; a line beyond 1 MiB is no text of the tool's but a device, a binary file or a stream of
// one byte, and holding it whole only takes memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace o3avk::textio {

inline constexpr std::size_t max_line_length = std::size_t{1} << 20;

struct LongLine {
  std::uint64_t line = 0;  // its number
  std::size_t start = 0;   // where it starts in the text
};

// The first line of `text` longer than max_line_length, its line end not counted, where
// `text` starts at the start of line `first_line`. Lines end as FreeFormatReader ends them
// (LF, CR LF, a CR alone); a last line without its end counts with what the text holds of it.
std::optional<LongLine> find_long_line(std::string_view text, std::uint64_t first_line = 1);

// The failure for that line of the file `file_name`, which should be `what` ("a kernel table").
[[noreturn]] void fail_long_line(const std::string& file_name, std::uint64_t line, const char* what);

// fail_long_line where `text`, a whole file, holds a line longer than max_line_length.
void refuse_long_lines(std::string_view text, const std::string& file_name, const char* what);

}  // namespace o3avk::textio
