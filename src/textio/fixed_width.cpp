#include "textio/fixed_width.hpp"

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

void put_fixed2(char* out, int width, double value) {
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

namespace {

// 10^k for k = -300 ... 300, each the double nearest to it.
struct PowersOfTen {
  static constexpr int lowest = -300;
  static constexpr int highest = 300;
  double value[highest - lowest + 1];
  PowersOfTen() {
    for (int k = lowest; k <= highest; ++k) {
      const std::string text = "1e" + std::to_string(k);
      std::from_chars(text.data(), text.data() + text.size(), value[k - lowest]);
    }
  }
  double operator()(int k) const { return value[k - lowest]; }
};

// Filled before main; nothing formats a field during static initialisation.
const PowersOfTen pow10_table;

constexpr char two_digits[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_e104_sign(char* out, bool negative) {
  // The leading zero gives way to the minus sign: -.9000E+05.
  out[0] = negative ? '-' : '0';
  out[1] = '.';
}

// 0.dddd with exponent `exponent`, after the sign.
void put_e104_digits(char* out, int digits, int exponent) {
  std::memcpy(out + 2, two_digits + 2 * (digits / 100), 2);
  std::memcpy(out + 4, two_digits + 2 * (digits % 100), 2);
  const char sign = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude <= 99) {
    out[6] = 'E';
    out[7] = sign;
    std::memcpy(out + 8, two_digits + 2 * magnitude, 2);
  } else {
    // Three exponent digits take the place of the letter.
    out[6] = sign;
    out[7] = static_cast<char>('0' + magnitude / 100);
    std::memcpy(out + 8, two_digits + 2 * (magnitude % 100), 2);
  }
}

}  // namespace

void put_e104_by_to_chars(char* out, double value) {
  if (!std::isfinite(value)) {
    put_special(out, e_width, value);
    return;
  }
  put_e104_sign(out, std::signbit(value));
  if (value == 0) {
    std::memcpy(out + 2, "0000E+00", 8);
    return;
  }
  // d.ddde+x from the converter is 0.dddd with the exponent one higher.
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 3);
  const int digits = (buffer[0] - '0') * 1000 + (buffer[2] - '0') * 100 + (buffer[3] - '0') * 10 + (buffer[4] - '0');
  int exponent = 0;
  std::from_chars(buffer + 7, result.ptr, exponent);
  if (buffer[6] == '-') exponent = -exponent;
  put_e104_digits(out, digits, exponent + 1);
}

void put_e104(char* out, double value) {
  const double magnitude = std::fabs(value);
  // Outside this range (and for zero, NaN and infinities) the converter does it all.
  if (!(magnitude >= 1e-290 && magnitude <= 1e290)) {
    put_e104_by_to_chars(out, value);
    return;
  }
  // Scale to t in [1000, 10000): t = |value| 10^(4 - e) for the decimal exponent e of 0.dddd.
  // The power and the product are each correctly rounded, so t is within 3e-12 of its exact
  // value; only a fraction within 1e-9 of one half (an exact tie among them) needs the
  // converter's exact digits.
  // The binary exponent from the bits, then floor(log10 2 * (e2 - 1)) + 1 as a first guess of
  // the decimal one (log10 2 ~ 1262611 / 2^22); the loops correct it.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int binary_exponent = static_cast<int>(bits >> 52) - 1022;
  int exponent = ((binary_exponent - 1) * 1262611 >> 22) + 1;
  double t = magnitude * pow10_table(4 - exponent);
  while (t < 1000.0) t = magnitude * pow10_table(4 - --exponent);
  while (t >= 10000.0) t = magnitude * pow10_table(4 - ++exponent);
  const int whole = static_cast<int>(t);
  const double fraction = t - whole;
  if (std::fabs(fraction - 0.5) < 1e-9) {
    put_e104_by_to_chars(out, value);
    return;
  }
  int digits = whole + (fraction > 0.5 ? 1 : 0);
  if (digits == 10000) {
    digits = 1000;
    ++exponent;
  }
  put_e104_sign(out, std::signbit(value));
  put_e104_digits(out, digits, exponent);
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
