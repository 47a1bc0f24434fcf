#pragma once
// Right-aligned fixed-width number fields of the output files. A value that does not fit its
// field is written as asterisks filling it. Every field is correctly rounded from the double's
// exact value, halfway cases to even.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace o3avk::textio {

constexpr int year_width = 6;
constexpr int e_width = 10;

// Integer field of 6 (I6): the value truncated toward zero. NaN, an infinity or a value beyond
// the 32-bit range gives asterisks.
void put_year(char* out, double year);

// Fixed-point field of `width` with 2 decimals (F6.2, F7.2): 0.50, -45.50, 494.00.
void put_fixed2(char* out, int width, double value);
// The same field from std::to_chars digits alone; put_fixed2 gives identical text, faster.
void put_fixed2_by_to_chars(char* out, int width, double value);

// Scientific field of 10 with 4 significant digits (E10.4): 0.1234E-04, -.9000E+05,
// 0.0000E+00, and 0.1234-100 where the exponent needs three digits. Inline below, so that a
// record's loop over its layer values keeps it in the loop.
inline void put_e104(char* out, double value);
// The same field from std::to_chars digits alone; put_e104 gives identical text, faster.
void put_e104_by_to_chars(char* out, double value);

// The same fields as strings, for header lines and messages.
std::string year_field(double year);
std::string fixed2_field(int width, double value);
std::string e104_field(double value);

namespace e104 {

// The fast field works in fixed point: t = |value| 10^(4 - exponent) for the field's
// exponent, with `point` bits after the binary point.
inline constexpr int point = 50;

// For each biased binary exponent b of a normal double (1 ... 2046), the larger x of the two
// field exponents its values can have (as x - lowest_exponent, its place in exponent_text), and the multiplier that
// takes the mantissa, shifted to the top of 64 bits, to t for x: 10^(4 - x) 2^(b - 1075 - 11 + point + 64) truncated,
// in [2^56, 2^63); t is then in [100, 2000).
extern const std::array<std::uint64_t, 2047> binade_scale;
extern const std::array<std::uint16_t, 2047> binade_exponent;

// The last four characters of a field, E-04 ... E+99 and -100, +101 where the exponent
// takes the place of the letter, for the exponents of every finite double.
inline constexpr int lowest_exponent = -323;
inline constexpr int highest_exponent = 310;
extern const std::array<std::array<char, 4>, highest_exponent - lowest_exponent + 1> exponent_text;

inline constexpr char two_digits[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The field 0.dddd (or -.dddd) times 10^exponent, for digits in 1000 ... 9999, with the
// exponent given as its place in exponent_text.
inline void put_field(char* out, bool negative, std::uint32_t digits, std::size_t exponent_index) {
  // The leading zero gives way to the minus sign: -.9000E+05.
  std::memcpy(out, negative ? "-." : "0.", 2);
  const std::uint32_t high = digits / 100;
  std::memcpy(out + 2, two_digits + 2 * high, 2);
  std::memcpy(out + 4, two_digits + 2 * (digits - 100 * high), 2);
  std::memcpy(out + 6, exponent_text[exponent_index].data(), 4);
}

}  // namespace e104

inline void put_e104(char* out, double value) {
  __extension__ typedef unsigned __int128 uint128;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
  // Zero, subnormals, infinities and NaN: the converter does it all.
  if (biased - 1u >= 0x7feu) {
    put_e104_by_to_chars(out, value);
    return;
  }
  // The mantissa with its leading one at the top, times the binade's multiplier: t for the
  // binade's exponent, in [100, 2000) with 50 bits after the point.
  const std::uint64_t mantissa = (bits << 11) | (std::uint64_t{1} << 63);
  constexpr std::uint64_t one = std::uint64_t{1} << e104::point;
  constexpr std::uint64_t half = one >> 1;
  std::uint64_t t = static_cast<std::uint64_t>((uint128{mantissa} * e104::binade_scale[biased]) >> 64);
  std::size_t exponent = e104::binade_exponent[biased];
  // One leading digit fewer: ten times t, exactly, below 10000 and in 64 bits. Next to 1000
  // either choice gives 0.1000 with the same exponent.
  if (t < 1000 * one) {
    t *= 10;
    --exponent;
  }
  // t is below the exact value by less than 3 units before the factor ten, so 32 units bound
  // its error: a fraction that close to one half (exact ties among them) is left to the
  // converter's exact digits.
  // With half added, the digits are the integer part and such a fraction is within the margin
  // of 0 (shifted to the top of 64 bits to test it).
  constexpr std::uint64_t margin = 32;
  const std::uint64_t rounded = t + half;
  if (((rounded + margin) << (64 - e104::point)) <= (2 * margin) << (64 - e104::point)) {
    put_e104_by_to_chars(out, value);
    return;
  }
  auto digits = static_cast<std::uint32_t>(rounded >> e104::point);
  if (digits == 10000) {  // 9999.5 and up: 0.1000 with the next exponent
    digits = 1000;
    ++exponent;
  }
  e104::put_field(out, (bits >> 63) != 0, digits, exponent);
}

}  // namespace o3avk::textio
