#include "textio/free_format.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "files/errors.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace o3avk::textio {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
// A carriage return counts as a blank, so a CR LF line end reads like LF; one that no LF
// follows also ends its line (at_line_end).
constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
constexpr bool ends_token(char c) { return is_blank(c) || c == ',' || c == '/' || c == '\n'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_lower(std::string_view text, std::string_view lowercase) {
  if (text.size() != lowercase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != lowercase[i]) return false;
  return true;
}

// NaN, NaN(...), Inf and Infinity in any case; the sign has been taken off already.
bool parse_special(std::string_view body, bool negative, double& value) {
  if (equals_lower(body, "inf") || equals_lower(body, "infinity")) {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (equals_lower(body, "nan") ||
      (body.size() >= 5 && equals_lower(body.substr(0, 4), "nan(") && body.back() == ')')) {
    value = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// A real's text as the scanner reads it, in the Fortran forms: [sign] digits [. digits] and an
// exponent after e, d or q in either case, or after its sign alone (0.1234-100).
struct RealText {
  bool negative = false;
  const char* mantissa_begin = nullptr;  // the digits and the point as written
  const char* mantissa_end = nullptr;
  std::uint64_t mantissa = 0;  // of the digits, where there are at most 19
  int digits = 0;
  int fraction_digits = 0;
  char exponent_sign = '\0';             // '+', '-' or none
  const char* exponent_begin = nullptr;  // its digits
  const char* exponent_end = nullptr;
  int exponent = 0;  // their value, where it is below 10000
};

// Reads the real that starts at `p`: returns its end, or nullptr where no real starts there (no
// digit in the mantissa, or an exponent without a digit). Inf and NaN are not read here.
const char* scan_real(const char* p, const char* end, RealText& r) {
  if (p != end && (*p == '+' || *p == '-')) r.negative = *p++ == '-';
  r.mantissa_begin = p;
  for (; p != end && is_digit(*p); ++p, ++r.digits) r.mantissa = r.mantissa * 10 + static_cast<unsigned>(*p - '0');
  if (p != end && *p == '.') {
    for (++p; p != end && is_digit(*p); ++p, ++r.digits, ++r.fraction_digits)
      r.mantissa = r.mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  r.mantissa_end = p;
  // A real needs at least one digit in its mantissa: "." and "e5" are not numbers.
  if (r.digits == 0) return nullptr;
  if (p == end) return p;
  const char c = lower(*p);
  const bool letter = c == 'e' || c == 'd' || c == 'q';
  if (!letter && c != '+' && c != '-') return p;
  if (letter) ++p;
  if (p != end && (*p == '+' || *p == '-')) r.exponent_sign = *p++;
  r.exponent_begin = p;
  for (; p != end && is_digit(*p); ++p)
    if (r.exponent < 10000) r.exponent = r.exponent * 10 + (*p - '0');
  r.exponent_end = p;
  if (r.exponent_begin == r.exponent_end) return nullptr;
  if (r.exponent_sign == '-') r.exponent = -r.exponent;
  return p;
}

constexpr double exact_powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The correctly rounded value of a scanned real. Where the decimal mantissa is at most 2^53 and
// the exponent within 22, mantissa and power of ten are both exact doubles, and one
// multiplication or division gives it; otherwise the decimal converter does, from the text
// rewritten into its own form (no plus sign, an 'e' before the exponent).
double value_of(const RealText& r) {
  const int exponent = r.exponent - r.fraction_digits;
  if (r.digits <= 19 && r.mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    double v = static_cast<double>(r.mantissa);
    if (exponent > 0)
      v *= exact_powers_of_ten[exponent];
    else if (exponent < 0)
      v /= exact_powers_of_ten[-exponent];
    return r.negative ? -v : v;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(r.mantissa_end - r.mantissa_begin + (r.exponent_end - r.exponent_begin)) + 3);
  if (r.negative) text.push_back('-');
  text.append(r.mantissa_begin, r.mantissa_end);
  if (r.exponent_begin != nullptr) {
    text.push_back('e');
    if (r.exponent_sign == '-') text.push_back('-');
    text.append(r.exponent_begin, r.exponent_end);
  }
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Beyond the range of a double: strtod gives the infinity or zero of the right sign.
  if (ec == std::errc::result_out_of_range) value = std::strtod(text.c_str(), nullptr);
  return value;
}

// The common numbers, those of the tables, maps and lists (a sign, at most 8 digits with the
// point among them, an exponent after e or E of at most 3 digits), are read 8 bytes at a time.
// Such a number's value is the one value_of gives: the same mantissa, below 10^8 and so exact,
// and the same one multiplication or division by the same exact power of ten. Anything else is
// left to scan_real, which reads it again from its first byte.
namespace plain {

// The bytes a plain read may look at from a token's first byte: the 16 it classifies, and the 8
// loaded from where the last part of its number starts.
inline constexpr std::ptrdiff_t reach = 24;

inline std::uint64_t load8(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The number of decimal digits at the start of the 8 bytes `w` (in memory order), 0 to 8, and in
// `values` the bytes less '0' (the digits' values where they are digits). A byte below '0'
// borrows only from the bytes after it, and the first such one is where the count ends.
inline int leading_digits(std::uint64_t w, std::uint64_t& values) {
  const std::uint64_t x = w - 0x3030303030303030u;
  const std::uint64_t nondigit = (x | (x + 0x7676767676767676u)) & 0x8080808080808080u;
  values = x;
  return nondigit == 0 ? 8 : std::countr_zero(nondigit) >> 3;
}

// The value of the first `n` (1 to 8) digit values of `values`, the first the most significant:
// moved to the end, as after 8 - n leading zeros, then pairs, fours and the eight combined.
inline std::uint32_t digits_value(std::uint64_t values, int n) {
  std::uint64_t v = values << (64 - 8 * n);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  return static_cast<std::uint32_t>(v * 10000 + (v >> 32));
}

// What each of the 16 bytes at `p` is, a bit for each, the first byte the lowest: `ends` those
// that end a token (a blank, a line end, a comma, a slash; any other control character or byte
// above 0x7F too, which no plain number holds), `blanks` the blanks and LFs between tokens,
// `lfs` the LFs.
struct ByteKinds {
  unsigned ends, blanks, lfs;
};

inline ByteKinds byte_kinds(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
  const __m128i blank =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))), lf);
  const __m128i ends =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8('!')),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))));
  return {static_cast<unsigned>(_mm_movemask_epi8(ends)), static_cast<unsigned>(_mm_movemask_epi8(blank)),
          static_cast<unsigned>(_mm_movemask_epi8(lf))};
#else
  ByteKinds k{0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    const auto c = static_cast<signed char>(p[i]);
    if (c < '!' || c == ',' || c == '/') k.ends |= 1u << i;
    if (c == ' ' || c == '\t' || c == '\n') k.blanks |= 1u << i;
    if (c == '\n') k.lfs |= 1u << i;
  }
  return k;
#endif
}

}  // namespace plain

// A plain number at `p`, at least plain::reach bytes before the end of the text: its end, where
// it ends its token, and its value; nullptr where anything else stands there, for the general
// scan.
inline const char* scan_plain(const char* p, double& value) {
  if constexpr (std::endian::native != std::endian::little) return nullptr;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  std::uint64_t digits = 0;
  int n = plain::leading_digits(plain::load8(p), digits);
  if (n == 8) return nullptr;
  p += n;
  int fraction_digits = 0;
  if (*p == '.') {
    // The fraction's digits joined to the whole part's, the point left out.
    std::uint64_t fraction = 0;
    fraction_digits = plain::leading_digits(plain::load8(p + 1), fraction);
    if (n + fraction_digits > 8) return nullptr;
    digits = (digits & ((std::uint64_t{1} << (8 * n)) - 1)) | (fraction << (8 * n));
    p += 1 + fraction_digits;
    n += fraction_digits;
  }
  if (n == 0) return nullptr;
  int exponent = 0;
  if ((*p | 0x20) == 'e') {
    ++p;
    bool exponent_negative = false;
    if (*p == '-' || *p == '+') exponent_negative = *p++ == '-';
    std::uint64_t e = 0;
    const int e_digits = plain::leading_digits(plain::load8(p), e);
    if (e_digits == 0 || e_digits > 3) return nullptr;
    exponent = static_cast<int>(e & 0xFF);
    if (e_digits > 1) exponent = exponent * 10 + static_cast<int>((e >> 8) & 0xFF);
    if (e_digits > 2) exponent = exponent * 10 + static_cast<int>((e >> 16) & 0xFF);
    if (exponent_negative) exponent = -exponent;
    p += e_digits;
  }
  if (!ends_token(*p)) return nullptr;
  exponent -= fraction_digits;
  if (exponent < -22 || exponent > 22) return nullptr;
  double v = static_cast<double>(plain::digits_value(digits, n));
  if (exponent > 0)
    v *= exact_powers_of_ten[exponent];
  else if (exponent < 0)
    v /= exact_powers_of_ten[-exponent];
  value = negative ? -v : v;
  return p;
}

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// "UTF-16" or "UTF-32" where a file's first bytes are its byte order mark, or an ASCII character
// with the NUL bytes that those encodings give it; nullptr otherwise. A mark FF FE followed by
// two NULs is UTF-32's, little-endian.
const char* wide_text(std::string_view text) {
  unsigned b[4] = {0x100, 0x100, 0x100, 0x100};  // none: neither a NUL nor a character
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) b[i] = static_cast<unsigned char>(text[i]);
  const auto ascii = [](unsigned c) { return c > 0 && c < 0x80; };
  if ((b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) ||
      (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0))
    return "UTF-32";
  if ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)) return "UTF-16";
  if ((ascii(b[0]) && b[1] == 0 && b[2] == 0 && b[3] == 0) || (b[0] == 0 && b[1] == 0 && b[2] == 0 && ascii(b[3])))
    return "UTF-32";
  if ((ascii(b[0]) && b[1] == 0) || (b[0] == 0 && ascii(b[1]))) return "UTF-16";
  return nullptr;
}

}  // namespace

bool parse_real(std::string_view token, double& value) {
  if (token.empty()) return false;
  const char* end = token.data() + token.size();
  RealText r;
  const char* number_end = scan_real(token.data(), end, r);
  if (number_end == end) {
    value = value_of(r);
    return true;
  }
  if (number_end != nullptr) return false;
  const bool negative = token.front() == '-';
  const std::size_t sign = token.front() == '+' || token.front() == '-' ? 1 : 0;
  return parse_special(token.substr(sign), negative, value);
}

IntParse parse_int(std::string_view token, std::int32_t& value) {
  std::size_t start = 0;
  if (!token.empty() && token.front() == '+') start = 1;
  std::size_t digits_from = start;
  if (digits_from < token.size() && token[digits_from] == '-' && start == 0) ++digits_from;
  if (digits_from == token.size()) return IntParse::malformed;
  for (std::size_t i = digits_from; i < token.size(); ++i)
    if (!is_digit(token[i])) return IntParse::malformed;
  const char* last = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data() + start, last, value);
  if (ec == std::errc::result_out_of_range) return IntParse::out_of_range;
  return (ec == std::errc() && ptr == last) ? IntParse::ok : IntParse::malformed;
}

void check_file_start(const std::string& file_name, std::string_view text) {
  if (const char* wide = wide_text(text))
    throw IoError(file_name + ": is " + wide + " text: save it as UTF-8 or ASCII");
}

FreeFormatReader::FreeFormatReader(std::string file_name, std::string_view text)
    : FreeFormatReader(std::move(file_name), text, 1) {
  check_file_start(file_name_, text);
  if (text.starts_with(utf8_mark)) first_line_ = pos_ += utf8_mark.size();
}

FreeFormatReader::FreeFormatReader(std::string file_name, std::string_view text, std::uint64_t first_line)
    : file_name_(std::move(file_name)),
      begin_(text.data()),
      first_line_(text.data()),
      pos_(text.data()),
      end_(text.data() + text.size()),
      line_(first_line) {}

bool FreeFormatReader::at_line_end(const char* p) const {
  // LF, CR LF (its CR counts as a blank) and a CR alone all end a line.
  return *p == '\n' || (*p == '\r' && (p + 1 == end_ || p[1] != '\n'));
}

void FreeFormatReader::finish_line(bool watch_rest) {
  rest_held_number_ = false;
  line_finished_ = line_;
  const char* rest_start = pos_;
  while (pos_ != end_ && !at_line_end(pos_)) {
    if (watch_rest && !rest_held_number_ && !is_blank(*pos_) && *pos_ != ',') {
      const char* start = pos_;
      do ++pos_;
      while (pos_ != end_ && !ends_token(*pos_) && !at_line_end(pos_));
      double ignored = 0.0;
      rest_held_number_ = parse_real(std::string_view(start, static_cast<std::size_t>(pos_ - start)), ignored);
      continue;
    }
    ++pos_;
  }
  if (watch_rest) {
    const char* first = rest_start;
    const char* last = pos_;
    while (first != last && is_blank(*first)) ++first;
    while (last != first && is_blank(*(last - 1))) --last;
    rest_ = std::string_view(first, static_cast<std::size_t>(last - first));
  }
  if (pos_ != end_) {
    ++pos_;
    ++line_;
  }
}

void FreeFormatReader::fail_end_of_file(const std::string& expected) const {
  // The position is past the last line; name that line (0 for an empty file).
  const bool ends_with_newline = end_ != begin_ && (*(end_ - 1) == '\n' || *(end_ - 1) == '\r');
  const std::uint64_t last_line = begin_ == end_ ? line_ - 1 : (ends_with_newline ? line_ - 1 : line_);
  throw IoError(file_name_ + ": end of file after line " + std::to_string(last_line) + " during a read: expected " +
                expected);
}

void FreeFormatReader::fail_values_missing(std::size_t expected) const {
  fail_end_of_file(std::to_string(expected) + (expected == 1 ? " value" : " values") + ", found " +
                   std::to_string(found_));
}

void FreeFormatReader::fail_token(std::string_view token, const char* expected) const {
  throw IoError(file_name_ + ", line " + std::to_string(line_) + ": malformed number: expected " + expected +
                ", found '" + files::shown_token(token) + "'");
}

void FreeFormatReader::note_decimal_comma(const char* token_start, const char* comma) {
  if (!decimal_comma_.empty()) return;
  if (token_start != first_line_ && !is_blank(token_start[-1]) && token_start[-1] != '\n') return;
  const char* p = token_start;
  if (*p == '+' || *p == '-') ++p;
  if (p == comma) return;
  for (; p != comma; ++p)
    if (!is_digit(*p)) return;
  const char* digits = comma + 1;
  const char* q = digits;
  while (q != end_ && is_digit(*q)) ++q;
  if (q == digits || (q != end_ && !is_blank(*q) && *q != '\n')) return;
  decimal_comma_ = std::string_view(token_start, static_cast<std::size_t>(q - token_start));
  decimal_comma_line_ = line_;
}

std::size_t FreeFormatReader::take_repeat(std::string_view& token, const char* star_at) const {
  const auto star = static_cast<std::size_t>(star_at - token.data());
  std::int32_t r = 0;
  if (star == 0 || token[0] == '+' || token[0] == '-' || parse_int(token.substr(0, star), r) != IntParse::ok || r <= 0)
    fail_token(token, "a repeat count (a positive integer) before '*'");
  token.remove_prefix(star + 1);
  return static_cast<std::size_t>(r);
}

template <class T>
T FreeFormatReader::token_value(std::string_view token) const {
  T value{};
  if constexpr (std::is_same_v<T, double>) {
    if (!parse_real(token, value)) fail_token(token, "a real");
  } else {
    const IntParse result = parse_int(token, value);
    if (result == IntParse::out_of_range) fail_token(token, "an integer within the 32-bit range");
    if (result != IntParse::ok) fail_token(token, "an integer");
  }
  return value;
}

void FreeFormatReader::read_plain(double* out, std::size_t count, std::size_t& item_io, bool& after_value_io) {
  if (end_ - pos_ < plain::reach) return;
  const char* const last = end_ - plain::reach;
  // In locals, which the stores of values cannot touch. p and line are where the last value or
  // comma read ended, q and l where the next token may start; where this stops, the general loop
  // goes on from p as if it had read them itself.
  std::size_t item = item_io;
  bool after_value = after_value_io;
  bool first_noted = first_line_read_ != 0;
  const char* p = pos_;
  std::uint64_t line = line_;
  const char* q = p;
  std::uint64_t l = line;
  while (item < count && q <= last) {
    const char c = *q;
    if (static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      // Blanks that the last token's bytes did not show the end of, or a CR.
      if (c == '\n' || (c == '\r' && q[1] != '\n')) ++l;
      ++q;
      continue;
    }
    if (!first_noted) {
      first_line_read_ = l;
      first_noted = true;
    }
    if (c == ',') {
      if (after_value)
        after_value = false;
      else
        ++item;
      p = ++q;
      line = l;
      continue;
    }
    // The token's end and the next one's start come from its bytes' kinds, not from its scan, so
    // that the scans of one token and the next overlap.
    const plain::ByteKinds kinds = plain::byte_kinds(q);
    if (kinds.ends == 0) break;  // a token of 16 bytes or more
    double value = 0.0;
    if (scan_plain(q, value) == nullptr) break;
    const int length = std::countr_zero(kinds.ends);
    out[item++] = value;
    after_value = true;
    p = q + length;
    line = l;
    if (*p == ',' && watch_rest_) {
      line_ = l;
      note_decimal_comma(q, p);
    }
    const unsigned after = ~kinds.blanks & (0xFFFFu << length) & 0xFFFFu;
    const int next = after != 0 ? std::countr_zero(after) : 16;
    // Seldom an LF, and the processor may lack a population count.
    for (unsigned lfs = kinds.lfs & ((1u << next) - 1); lfs != 0; lfs &= lfs - 1) ++l;
    q += next;
  }
  pos_ = p;
  line_ = line;
  item_io = item;
  after_value_io = after_value;
}

template <class T>
bool FreeFormatReader::read_items(T* out, std::size_t count) {
  std::size_t item = 0;
  found_ = 0;
  first_line_read_ = 0;
  decimal_comma_ = {};
  values_beyond_ = 0;
  std::uint64_t line_after_item = line_;  // where the item before ended
  // A comma right after a value (blanks and line ends aside) only separates; any other comma
  // stands for a null value.
  bool after_value = false;
  while (item < count) {
    if constexpr (std::is_same_v<T, double>) {
      read_plain(out, count, item, after_value);
      if (item == count) break;
    }
    line_after_item = line_;
    while (pos_ != end_ && (is_blank(*pos_) || *pos_ == '\n')) {
      if (at_line_end(pos_)) ++line_;
      ++pos_;
    }
    if (pos_ == end_) {
      found_ = item;
      last_line_read_ = line_after_item;
      return false;
    }
    if (first_line_read_ == 0) first_line_read_ = line_;
    const char c = *pos_;
    if (c == ',') {
      ++pos_;
      if (after_value) {
        after_value = false;
      } else {
        ++item;
      }
      continue;
    }
    if (c == '/') {
      // A slash ends the read; what follows it on the line is not a value left over.
      last_line_read_ = line_;
      finish_line(false);
      return true;
    }
    if constexpr (std::is_same_v<T, double>) {
      // Most values are numbers: read them in the same pass that finds their end.
      RealText r;
      const char* number_end = scan_real(pos_, end_, r);
      if (number_end != nullptr && (number_end == end_ || ends_token(*number_end))) {
        if (number_end != end_ && *number_end == ',' && watch_rest_) note_decimal_comma(pos_, number_end);
        out[item++] = value_of(r);
        pos_ = number_end;
        after_value = true;
        continue;
      }
    }
    const char* token_start = pos_;
    const char* star_at = nullptr;
    for (; pos_ != end_ && !ends_token(*pos_); ++pos_)
      if (*pos_ == '*' && star_at == nullptr) star_at = pos_;
    std::string_view token(token_start, static_cast<std::size_t>(pos_ - token_start));
    after_value = true;

    const std::size_t repeat = star_at == nullptr ? 1 : take_repeat(token, star_at);
    if (token.empty()) {  // r* : r null values
      item += repeat;
      continue;
    }
    const T value = token_value<T>(token);
    if (pos_ != end_ && *pos_ == ',' && watch_rest_) note_decimal_comma(token_start, pos_);
    std::size_t taken = 0;
    for (; taken < repeat && item < count; ++taken) out[item++] = value;
    // Nulls beyond the items take nothing from the text; values do.
    if (taken < repeat && watch_rest_) {
      values_beyond_ = repeat - taken;
      repeat_token_ = std::string_view(token_start, static_cast<std::size_t>(pos_ - token_start));
    }
  }
  last_line_read_ = line_;
  finish_line(watch_rest_);
  return true;
}

bool FreeFormatReader::try_read(std::span<double> out) { return read_items(out.data(), out.size()); }
bool FreeFormatReader::try_read(std::span<std::int32_t> out) { return read_items(out.data(), out.size()); }

void FreeFormatReader::read(std::span<double> out) {
  if (!read_items(out.data(), out.size())) fail_values_missing(out.size());
}
void FreeFormatReader::read(std::span<std::int32_t> out) {
  if (!read_items(out.data(), out.size())) fail_values_missing(out.size());
}

namespace {

// The byte as a line's shape has it: a digit made '0', a sign '+'. Which digit or sign a byte is
// makes no token valid or not; the read takes the signs from the line itself.
char shape_byte(char c) { return is_digit(c) ? '0' : c == '-' ? '+' : c; }

// The tokens of a model line's first `items` numbers, of its digits and of . + - e E alone.
std::vector<PlainLine::Token> plain_tokens(std::string_view line, std::size_t items) {
  std::vector<PlainLine::Token> tokens;
  tokens.reserve(items);
  std::size_t p = 0;
  while (tokens.size() < items) {
    while (p < line.size() && line[p] == ' ') ++p;
    PlainLine::Token t;
    t.from = static_cast<std::uint16_t>(p);
    std::size_t q = p;
    if (line[q] == '+') ++q;  // either sign, in the shape
    t.whole = static_cast<std::uint16_t>(q);
    while (q < line.size() && is_digit(line[q])) ++q;
    t.whole_digits = static_cast<std::uint8_t>(std::min<std::size_t>(q - t.whole, 255));
    std::size_t digits = q - t.whole;
    if (q < line.size() && line[q] == '.') {
      t.fraction = static_cast<std::uint16_t>(++q);
      while (q < line.size() && is_digit(line[q])) ++q;
      t.fraction_digits = static_cast<std::uint8_t>(std::min<std::size_t>(q - t.fraction, 255));
      digits += q - t.fraction;
    }
    bool exponent_plain = true;
    if (q < line.size() && (line[q] == 'e' || line[q] == 'E')) {
      ++q;
      if (q < line.size() && line[q] == '+') {
        t.exponent_signed = true;
        ++q;
      }
      t.exponent = static_cast<std::uint16_t>(q);
      while (q < line.size() && is_digit(line[q])) ++q;
      const std::size_t exponent_digits = q - t.exponent;
      t.exponent_digits = static_cast<std::uint8_t>(std::min<std::size_t>(exponent_digits, 255));
      exponent_plain = exponent_digits >= 1 && exponent_digits <= 3;
    }
    // Whatever else the token holds (an exponent's sign without its letter), the general scan reads.
    while (q < line.size() && line[q] != ' ' && line[q] != '\r' && line[q] != '\n') {
      exponent_plain = false;
      ++q;
    }
    t.size = static_cast<std::uint16_t>(q - p);
    t.plain = exponent_plain && digits >= 1 && digits <= 8;
    tokens.push_back(t);
    p = q;
  }
  return tokens;
}

}  // namespace

PlainLine FreeFormatReader::plain_line(std::size_t read_start, std::size_t items) const {
  PlainLine model;
  const char* start = begin_ + read_start;
  if (first_line_read_ != line_finished_ || pos_ == start || pos_[-1] != '\n' || values_beyond_ != 0) return model;
  const char* line_end = pos_ - 1;
  if (line_end != start && line_end[-1] == '\r') --line_end;
  for (const char* p = start; p != line_end; ++p) {
    const char c = *p;
    if (!is_digit(c) && c != '.' && c != ' ' && c != '+' && c != '-' && c != 'e' && c != 'E') return model;
  }
  model.shape.assign(start, pos_);
  for (char& c : model.shape) c = shape_byte(c);
  if (watch_rest_ && !rest_.empty()) {
    model.rest_from = static_cast<std::size_t>(rest_.data() - start);
    model.rest_size = rest_.size();
  } else {
    model.rest_from = static_cast<std::size_t>(line_end - start);
  }
  model.rest_held_number = rest_held_number_;
  // Offsets of 16 bits: a longer line is left to the reads.
  if (items > 0 && model.shape.size() < 0xFFF0) model.tokens = plain_tokens(model.shape, items);
  return model;
}

bool FreeFormatReader::pass_over(const PlainLine& model) {
  if (!line_of_shape(model.shape)) return false;
  passed_over(model);
  return true;
}

bool FreeFormatReader::read_like(const PlainLine& model, std::span<double> out) {
  // Each item's digits are read 8 bytes at a time from where they start.
  if (model.tokens.size() != out.size() || static_cast<std::size_t>(end_ - pos_) < model.shape.size() + 8 ||
      !line_of_shape(model.shape))
    return false;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const PlainLine::Token& t = model.tokens[k];
    int exponent = 0;
    if (t.plain && t.exponent_digits > 0) {
      const std::uint64_t e = plain::load8(pos_ + t.exponent) - 0x3030303030303030u;
      exponent = static_cast<int>(e & 0xFF);
      if (t.exponent_digits > 1) exponent = exponent * 10 + static_cast<int>((e >> 8) & 0xFF);
      if (t.exponent_digits > 2) exponent = exponent * 10 + static_cast<int>((e >> 16) & 0xFF);
      if (t.exponent_signed && pos_[t.exponent - 1] == '-') exponent = -exponent;
    }
    exponent -= t.fraction_digits;
    if (!t.plain || exponent < -22 || exponent > 22) {
      // As a read takes it.
      if (!parse_real(std::string_view(pos_ + t.from, t.size), out[k])) return false;
      continue;
    }
    // The digits of the whole part, and those of the fraction after them, as the fast scan joins them.
    std::uint64_t digits = 0;
    if (t.whole_digits > 0)
      digits = (plain::load8(pos_ + t.whole) - 0x3030303030303030u) &
               (t.whole_digits == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * t.whole_digits)) - 1);
    if (t.fraction_digits > 0)
      digits |= ((plain::load8(pos_ + t.fraction) - 0x3030303030303030u) &
                 (t.fraction_digits == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * t.fraction_digits)) - 1))
                << (8 * t.whole_digits);
    double v = static_cast<double>(plain::digits_value(digits, t.whole_digits + t.fraction_digits));
    if (exponent > 0)
      v *= exact_powers_of_ten[exponent];
    else if (exponent < 0)
      v /= exact_powers_of_ten[-exponent];
    out[k] = t.whole != t.from && pos_[t.from] == '-' ? -v : v;
  }
  passed_over(model);
  return true;
}

bool FreeFormatReader::line_of_shape(std::string_view shape) const {
  if (shape.empty() || static_cast<std::size_t>(end_ - pos_) < shape.size()) return false;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= shape.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos_ + i));
    const __m128i from_zero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero);
    // '-' made '+'.
    const __m128i minus = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
    const __m128i signed_as_plus = _mm_xor_si128(v, _mm_and_si128(minus, _mm_set1_epi8('-' ^ '+')));
    const __m128i shaped =
        _mm_or_si128(_mm_and_si128(digit, _mm_set1_epi8('0')), _mm_andnot_si128(digit, signed_as_plus));
    const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shape.data() + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(shaped, want)) != 0xFFFF) return false;
  }
#endif
  for (; i < shape.size(); ++i)
    if (shape_byte(pos_[i]) != shape[i]) return false;
  return true;
}

void FreeFormatReader::passed_over(const PlainLine& model) {
  const std::string_view shape = model.shape;
  found_ = 0;
  values_beyond_ = 0;
  decimal_comma_ = {};
  first_line_read_ = last_line_read_ = line_finished_ = line_;
  rest_held_number_ = model.rest_held_number;
  if (watch_rest_) rest_ = std::string_view(pos_ + model.rest_from, model.rest_size);
  pos_ += shape.size();
  ++line_;
}

void FreeFormatReader::skip_line() {
  if (pos_ == end_) fail_end_of_file("one more line");
  finish_line(false);
}

std::string_view FreeFormatReader::read_line() {
  if (pos_ == end_) fail_end_of_file("one more line");
  const char* start = pos_;
  while (pos_ != end_ && !at_line_end(pos_)) ++pos_;
  std::string_view text(start, static_cast<std::size_t>(pos_ - start));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  finish_line(false);
  return text;
}

void fail_short_row(const FreeFormatReader& reader, std::string_view row_text, std::uint64_t row_line,
                    std::uint64_t next_line, std::size_t count, const char* next) {
  // The numbers of the row's own lines, each read as a whole: they were read once already.
  FreeFormatReader lines(reader.file_name(), row_text, row_line);
  std::vector<double> scratch(count);
  std::size_t found = 0;
  while (lines.line() < next_line && found < count) {
    const std::uint64_t line = lines.line();
    FreeFormatReader one(reader.file_name(), lines.read_line(), line);
    found += one.try_read(scratch) ? count : one.items_found();
  }
  const std::uint64_t first = reader.first_line_read();
  const std::uint64_t last = next_line - 1;
  const std::string where = first == last ? "line " + std::to_string(first)
                                          : "lines " + std::to_string(first) + " to " + std::to_string(last);
  throw IoError(reader.file_name() + ", " + where + ": a row of " + std::to_string(count) + " numbers ends after " +
                std::to_string(std::min(found, count)) + ", where " + next + " begins");
}

}  // namespace o3avk::textio
