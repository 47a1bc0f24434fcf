#include "product/classic_size.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "files/errors.hpp"
#include "files/system_calls.hpp"

namespace o3avk::product {

namespace {

// A size in bytes, or nothing where it would be more than 2^64 - 1: a forged header makes no
// sum wrap around to a small one.
using Size = std::optional<std::uint64_t>;

Size plus(Size a, Size b) {
  std::uint64_t sum = 0;
  if (!a || !b || __builtin_add_overflow(*a, *b, &sum)) return std::nullopt;
  return sum;
}
Size times(Size a, Size b) {
  std::uint64_t product = 0;
  if (!a || !b || __builtin_mul_overflow(*a, *b, &product)) return std::nullopt;
  return product;
}
// Up to the next multiple of 4, where the format pads names, values and variables.
Size padded(Size a) { return a ? plus(a, (4 - *a % 4) % 4) : a; }
Size larger(Size a, Size b) { return a && b ? Size(std::max(*a, *b)) : std::nullopt; }

constexpr std::uint64_t max_header = std::uint64_t{64} << 20;
constexpr std::size_t piece = std::size_t{64} << 10;

// The header runs past the end of the file: `needed` is where the part that does not fit ends.
struct HeaderCut {
  Size needed;
};

// The file's header read front to back, a piece at a time.
class Header {
 public:
  Header(int fd, std::uint64_t size, const std::string& shown) : fd_(fd), size_(size), shown_(shown) {}

  std::uint64_t at() const { return at_; }

  // The next `bytes` (4 or 8) bytes, a big-endian number.
  std::uint64_t number(int bytes) {
    const std::uint64_t from = at_;
    reach(Size(from + static_cast<std::uint64_t>(bytes)));
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(bytes); ++i) value = value << 8 | byte(from + i);
    return value;
  }
  // Passes over `bytes` and the padding after them.
  void skip(Size bytes) { reach(padded(plus(at_, bytes))); }

  [[noreturn]] void damaged(const std::string& what, std::uint64_t at) const {
    throw IoError(shown_ + ": has a damaged netCDF-3 header: " + what + " (at byte " + std::to_string(at) + ")");
  }

 private:
  void reach(Size end) {
    if (!end || *end > size_) throw HeaderCut{end};
    if (*end > max_header) damaged("it runs past 64 MiB", at_);
    at_ = *end;
  }
  unsigned char byte(std::uint64_t offset) {
    if (offset < start_ || offset - start_ >= held_) {
      buffer_.resize(piece);
      start_ = offset;
      held_ = files::read_at(fd_, buffer_.data(), piece, offset, shown_);
      if (held_ == 0) throw HeaderCut{Size(offset + 1)};  // the file shrank while it was read
    }
    return static_cast<unsigned char>(buffer_[offset - start_]);
  }

  int fd_;
  std::uint64_t size_;
  const std::string& shown_;
  std::uint64_t at_ = 0;
  std::vector<char> buffer_;
  std::uint64_t start_ = 0;
  std::size_t held_ = 0;
};

// The bytes of one value of the format's type `type` (CDF-5's five more among them), 0 for none.
std::uint64_t type_bytes(std::uint64_t type, int version) {
  static constexpr std::uint64_t bytes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
  const std::uint64_t last = version == 5 ? 11 : 6;
  return type <= last ? bytes[type] : 0;
}

struct Layout {
  Size fixed_end = 0;              // the end of the header and of the fixed variables
  std::uint64_t record_begin = 0;  // the first record variable's
  int record_variables = 0;        // (counted up to 2)
  Size record_size = 0;            // the record variables' padded sizes, summed
  Size single_record = 0;          // the first record variable's size, unpadded
  std::uint64_t records = 0;
  bool streaming = false;
};

Layout read_layout(Header& h, int version) {
  const int count = version == 5 ? 8 : 4;   // NON_NEG: numbers of elements, lengths, sizes
  const int offset = version == 1 ? 4 : 8;  // OFFSET: where a variable begins
  Layout out;
  h.number(4);  // the magic, checked before
  out.records = h.number(count);
  out.streaming = out.records == (version == 5 ? ~std::uint64_t{0} : 0xFFFFFFFFu);
  // A list: its tag, then how many elements follow. An empty one may carry any tag (ABSENT has
  // zero), as netCDF's library takes it.
  auto list = [&](std::uint64_t tag, const char* kind) {
    const std::uint64_t at = h.at();
    const std::uint64_t found = h.number(4), elements = h.number(count);
    if (elements != 0 && found != tag)
      h.damaged("a list tagged " + std::to_string(found) + " where " + kind + " belong", at);
    return elements;
  };
  auto name = [&] { h.skip(h.number(count)); };
  auto type = [&] {
    const std::uint64_t at = h.at(), found = h.number(4), bytes = type_bytes(found, version);
    if (bytes == 0) h.damaged("the type " + std::to_string(found) + ", which the format lacks", at);
    return bytes;
  };
  auto attributes = [&] {
    for (std::uint64_t n = list(12, "attributes"), i = 0; i < n; ++i) {
      name();
      const std::uint64_t bytes = type();
      h.skip(times(h.number(count), bytes));
    }
  };

  // The record dimension is the first of length 0; a variable is a record variable where it is
  // its first dimension. (The list grows as the file gives dimensions, never by its count.)
  std::vector<std::uint64_t> lengths;
  std::optional<std::uint64_t> record_dimension;
  for (std::uint64_t n = list(10, "dimensions"), i = 0; i < n; ++i) {
    name();
    lengths.push_back(h.number(count));
    if (lengths.back() == 0 && !record_dimension) record_dimension = i;
  }
  attributes();
  Size data_end = 0;  // of the fixed variables
  for (std::uint64_t n = list(11, "variables"), i = 0; i < n; ++i) {
    name();
    bool record = false;
    Size values = 1;
    for (std::uint64_t rank = h.number(count), d = 0; d < rank; ++d) {
      const std::uint64_t at = h.at(), id = h.number(count);
      if (id >= lengths.size())
        h.damaged("variable " + std::to_string(i) + " along dimension " + std::to_string(id) + " of " +
                      std::to_string(lengths.size()),
                  at);
      if (d == 0 && id == record_dimension)
        record = true;
      else
        values = times(values, lengths[id]);
    }
    attributes();
    const Size bytes = times(values, type());
    // The header's vsize is left aside: 2^32 - 1 for a variable beyond 4 GiB, and padded for the
    // single record variable whose records are not, as the format's notes say; the dimensions
    // and the type give the size itself.
    h.number(count);
    const std::uint64_t begin = h.number(offset);
    if (!record) {
      data_end = larger(data_end, plus(begin, padded(bytes)));
      continue;
    }
    if (out.record_variables == 0) {
      out.record_begin = begin;
      out.single_record = bytes;
    }
    out.record_variables = std::min(out.record_variables + 1, 2);
    out.record_size = plus(out.record_size, padded(bytes));
  }
  out.fixed_end = larger(data_end, h.at());
  return out;
}

// The bytes `layout` needs in a file of `size` bytes.
Size needed_by(const Layout& layout, std::uint64_t size) {
  if (layout.record_variables == 0) return layout.fixed_end;
  // One record variable alone is not padded from one record to the next.
  const Size record = layout.record_variables == 1 ? layout.single_record : layout.record_size;
  std::uint64_t records = layout.records;
  if (layout.streaming) {
    records = 0;
    if (record && *record > 0 && size > layout.record_begin)
      records = (size - layout.record_begin) / *record + ((size - layout.record_begin) % *record != 0 ? 1 : 0);
  }
  return larger(layout.fixed_end, plus(layout.record_begin, times(records, record)));
}

std::string size_text(Size bytes) {
  return bytes ? std::to_string(*bytes) : "more than " + std::to_string(~std::uint64_t{0});
}

}  // namespace

ClassicSize classic_size(const std::string& path, const std::string& shown) {
  ClassicSize out;
  const int fd = files::retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return out;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return out;
  char magic[4] = {};
  if (files::read_at(fd, magic, sizeof magic, 0, shown) < sizeof magic || magic[0] != 'C' || magic[1] != 'D' ||
      magic[2] != 'F' || (magic[3] != 1 && magic[3] != 2 && magic[3] != 5))
    return out;
  out.version = magic[3];
  out.size = static_cast<std::uint64_t>(status.st_size);
  Header header(fd, out.size, shown);
  try {
    const Layout layout = read_layout(header, out.version);
    out.streaming = layout.streaming;
    out.needed = needed_by(layout, out.size);
  } catch (const HeaderCut& cut) {
    out.header_cut = true;
    out.needed = cut.needed;
  }
  return out;
}

void require_whole(const std::string& path, const std::string& shown) {
  const ClassicSize file = classic_size(path, shown);
  if (file.truncated())
    throw IoError(shown + ": is truncated: " + std::to_string(file.size) + " bytes, where its header needs " +
                  (file.header_cut && file.needed ? "at least " : "") + size_text(file.needed));
  if (file.streaming)
    throw IoError(shown +
                  ": has a netCDF-3 header that leaves the number of records open (streaming), which the netCDF "
                  "library reads as " +
                  std::to_string(file.version == 5 ? ~std::uint64_t{0} : 0xFFFFFFFFu) +
                  " records, past the file's end");
}

}  // namespace o3avk::product
