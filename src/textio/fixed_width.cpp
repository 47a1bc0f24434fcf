#include "textio/fixed_width.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace o3avk::textio {

namespace {

void fill(char* out, int width, char c) { std::memset(out, c, static_cast<std::size_t>(width)); }

// Right-aligns `text` in the field, or fills the field with asterisks when it does not fit.
void put_aligned(char* out, int width, std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (length > width) {
    fill(out, width, '*');
    return;
  }
  fill(out, width - length, ' ');
  std::memcpy(out + (width - length), text.data(), text.size());
}

// NaN and infinities in a real field, as Fortran writes them: the long form where it fits.
void put_special(char* out, int width, double value) {
  if (std::isnan(value)) {
    put_aligned(out, width, "NaN");
  } else if (value > 0) {
    put_aligned(out, width, width >= 8 ? "Infinity" : "Inf");
  } else {
    put_aligned(out, width, width >= 9 ? "-Infinity" : "-Inf");
  }
}

}  // namespace

void put_year(char* out, double year) {
  // Truncation toward zero stays within 32 bits exactly for values strictly inside these bounds.
  if (!(year > -2147483649.0 && year < 2147483648.0)) {
    fill(out, year_width, '*');
    return;
  }
  const auto whole = static_cast<long>(std::trunc(year));
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, whole);
  put_aligned(out, year_width, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void put_fixed2_by_to_chars(char* out, int width, double value) {
  if (!std::isfinite(value)) {
    put_special(out, width, value);
    return;
  }
  if (std::fabs(value) >= 1e15) {  // far wider than any field of the tool
    fill(out, width, '*');
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  put_aligned(out, width, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void put_fixed2(char* out, int width, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  // From 2^23 (8388608.00, wider than the fields) up, and for NaN and infinities: the converter.
  if (biased >= 1023 + 23) {
    put_fixed2_by_to_chars(out, width, value);
    return;
  }
  // |value| 100 = m 100 2^-s exactly, m 100 below 2^60: its nearest integer, halfway to even.
  // Below 2^-11 (subnormals and zero too) it rounds to 0.
  std::uint64_t hundredths = 0;
  const int s = 1075 - biased;  // 30 ... 1075 for a normal double, the bits after the point
  if (biased != 0 && s < 64) {
    const std::uint64_t scaled = ((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)) * 100;
    hundredths = scaled >> s;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << s) - 1);
    const std::uint64_t half = std::uint64_t{1} << (s - 1);
    if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
  }
  // [-]w.dd, right-aligned; the sign stays on a value that rounds to 0.00, as the converter
  // writes it.
  const bool negative = (bits >> 63) != 0;
  char text[16];
  char* end = text + sizeof text;
  char* p = end;
  std::uint64_t whole = hundredths / 100;
  const auto cents = static_cast<std::size_t>(hundredths % 100);
  p -= 2;
  std::memcpy(p, e104::two_digits + 2 * cents, 2);
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative) *--p = '-';
  put_aligned(out, width, std::string_view(p, static_cast<std::size_t>(end - p)));
}

namespace e104 {

namespace {

// A 1280-bit unsigned number, most significant word first, for the powers of ten below.
constexpr int words = 20;
struct Wide {
  std::uint64_t word[words]{};
};

constexpr int bit_length(const Wide& x) {
  for (int i = 0; i < words; ++i)
    if (x.word[i] != 0) return 64 * (words - i) - std::countl_zero(x.word[i]);
  return 0;
}

// The 64 bits of x from bit `low` up (bit 0 the last of the last word); zeros below bit 0
// for a negative `low`, where x is a single word.
constexpr std::uint64_t bits_from(const Wide& x, int low) {
  if (low < 0) return x.word[words - 1] << -low;
  const int i = words - 1 - low / 64;
  const int shift = low % 64;
  if (shift == 0) return x.word[i];
  return (x.word[i] >> shift) | (x.word[i - 1] << (64 - shift));
}

// 10^q as mantissa 2^exponent, the mantissa in [2^63, 2^64) truncated from the exact power.
struct Power {
  std::uint64_t mantissa;
  int exponent;
};

constexpr Power top_bits(const Wide& x, int point) {
  const int length = bit_length(x);
  return {bits_from(x, length - 64), length - 64 - point};
}

// The powers the binades need, q = -305 (for the largest double) ... 310 (the smallest normal
// one): exact for q >= 0 (multiplied up from one; exact in 64 bits up to 10^27); for q < 0 one
// divided by ten -q times with truncation, 1280 - 1014 bits after the point for 10^-305, so
// every mantissa keeps more than 200 bits below it and loses less than one unit of its last
// place.
constexpr int lowest_power = -305;
constexpr int highest_power = 310;
constexpr auto make_powers() {
  __extension__ typedef unsigned __int128 uint128;
  std::array<Power, highest_power - lowest_power + 1> table{};
  Wide x;
  x.word[words - 1] = 1;
  for (int q = 0; q <= highest_power; ++q) {
    table[static_cast<std::size_t>(q - lowest_power)] = top_bits(x, 0);
    std::uint64_t carry = 0;
    for (int i = words - 1; i >= 0; --i) {
      const uint128 product = uint128{x.word[i]} * 10 + carry;
      x.word[i] = static_cast<std::uint64_t>(product);
      carry = static_cast<std::uint64_t>(product >> 64);
    }
  }
  x = Wide{};
  x.word[0] = std::uint64_t{1} << 63;  // 2^1279: one with 1279 bits after the point
  constexpr int point = 64 * words - 1;
  for (int q = -1; q >= lowest_power; --q) {
    std::uint64_t remainder = 0;
    for (int i = 0; i < words; ++i) {
      const uint128 dividend = (uint128{remainder} << 64) | x.word[i];
      x.word[i] = static_cast<std::uint64_t>(dividend / 10);
      remainder = static_cast<std::uint64_t>(dividend % 10);
    }
    table[static_cast<std::size_t>(q - lowest_power)] = top_bits(x, point);
  }
  return table;
}

constexpr auto powers = make_powers();
static_assert(powers[0 - lowest_power].mantissa == std::uint64_t{1} << 63 && powers[0 - lowest_power].exponent == -63);
static_assert(powers[3 - lowest_power].mantissa == std::uint64_t{1000} << 54 &&
              powers[3 - lowest_power].exponent == -54);
// 10^-1 = 0.1100 1100 ... in binary: 0xCCCC...C times 2^-67, truncated.
static_assert(powers[-1 - lowest_power].mantissa == 0xCCCCCCCCCCCCCCCCull && powers[-1 - lowest_power].exponent == -67);

// A normal double of biased exponent b is m 2^(b - 1075) with m in [2^52, 2^53), so
// floor(log10) of it is k or k + 1 for k = floor(log10 2^(b - 1023)) = floor((b - 1023)
// 78913 / 2^18) (exact for all of them): its field exponent is k + 1 or k + 2. For k + 2,
// t = |value| 10^(2 - k) lies in [100, 2000). The mantissa m 2^11 times the multiplier
// 10^(2 - k) 2^(b - 1075 - 11 + point + 64), over 2^64, is t with `point` bits after the
// point; the multiplier is the power's mantissa shifted down by 3 ... 6 bits (truncated
// again, so in all less than 2 units below the exact one).
constexpr int first_exponent_of(int biased) { return (((biased - 1023) * 78913) >> 18) + 2; }

constexpr auto make_binade_scales() {
  std::array<std::uint64_t, 2047> table{};
  for (int biased = 1; biased <= 2046; ++biased) {
    const Power& p = powers[static_cast<std::size_t>(4 - first_exponent_of(biased) - lowest_power)];
    const int shift = -(p.exponent + biased - 1075 - 11 + point + 64);
    if (shift < 3 || shift > 6) throw "a binade's multiplier out of range";
    table[static_cast<std::size_t>(biased)] = p.mantissa >> shift;
  }
  return table;
}

constexpr auto make_binade_exponents() {
  std::array<std::uint16_t, 2047> table{};
  for (int biased = 1; biased <= 2046; ++biased)
    table[static_cast<std::size_t>(biased)] = static_cast<std::uint16_t>(first_exponent_of(biased) - lowest_exponent);
  return table;
}

constexpr auto make_exponent_text() {
  std::array<std::array<char, 4>, highest_exponent - lowest_exponent + 1> table{};
  for (int exponent = lowest_exponent; exponent <= highest_exponent; ++exponent) {
    auto& text = table[static_cast<std::size_t>(exponent - lowest_exponent)];
    const char sign = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude <= 99) {
      text = {'E', sign, static_cast<char>('0' + magnitude / 10), static_cast<char>('0' + magnitude % 10)};
    } else {
      // Three exponent digits take the place of the letter.
      text = {sign, static_cast<char>('0' + magnitude / 100), static_cast<char>('0' + magnitude / 10 % 10),
              static_cast<char>('0' + magnitude % 10)};
    }
  }
  return table;
}

}  // namespace

constinit const std::array<std::uint64_t, 2047> binade_scale = make_binade_scales();
constinit const std::array<std::uint16_t, 2047> binade_exponent = make_binade_exponents();
constinit const std::array<std::array<char, 4>, highest_exponent - lowest_exponent + 1> exponent_text =
    make_exponent_text();

}  // namespace e104

void put_e104_by_to_chars(char* out, double value) {
  if (!std::isfinite(value)) {
    put_special(out, e_width, value);
    return;
  }
  if (value == 0) {
    out[0] = std::signbit(value) ? '-' : '0';
    std::memcpy(out + 1, ".0000E+00", 9);
    return;
  }
  // d.ddde+x from the converter is 0.dddd with the exponent one higher.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 3);
  const int digits = (buffer[0] - '0') * 1000 + (buffer[2] - '0') * 100 + (buffer[3] - '0') * 10 + (buffer[4] - '0');
  int exponent = 0;
  std::from_chars(buffer + 7, result.ptr, exponent);
  if (buffer[6] == '-') exponent = -exponent;
  e104::put_field(out, std::signbit(value), static_cast<std::uint32_t>(digits),
                  static_cast<std::size_t>(exponent + 1 - e104::lowest_exponent));
}

std::string year_field(double year) {
  std::string s(year_width, ' ');
  put_year(s.data(), year);
  return s;
}

std::string fixed2_field(int width, double value) {
  std::string s(static_cast<std::size_t>(width), ' ');
  put_fixed2(s.data(), width, value);
  return s;
}

std::string e104_field(double value) {
  std::string s(e_width, ' ');
  put_e104(s.data(), value);
  return s;
}

}  // namespace o3avk::textio
