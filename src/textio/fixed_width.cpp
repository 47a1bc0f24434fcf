#include "textio/fixed_width.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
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

void put_e104(char* out, double value) {
  if (!std::isfinite(value)) {
    put_special(out, e_width, value);
    return;
  }
  const bool negative = std::signbit(value);
  // The leading zero gives way to the minus sign: -.9000E+05.
  out[0] = negative ? '-' : '0';
  out[1] = '.';
  if (value == 0) {
    std::memcpy(out + 2, "0000E+00", 8);
    return;
  }
  // d.ddde±x... from the converter, then 0.dddd with the exponent one higher.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, 3);
  const char* p = buffer;
  out[2] = p[0];
  out[3] = p[2];
  out[4] = p[3];
  out[5] = p[4];
  int exponent = 0;
  const char* e = p + 6;  // past "d.ddde"
  const bool exponent_negative = *e == '-';
  std::from_chars(e + 1, result.ptr, exponent);
  if (exponent_negative) exponent = -exponent;
  exponent += 1;
  const char sign = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude <= 99) {
    out[6] = 'E';
    out[7] = sign;
    out[8] = static_cast<char>('0' + magnitude / 10);
    out[9] = static_cast<char>('0' + magnitude % 10);
  } else {
    // Three exponent digits take the place of the letter.
    out[6] = sign;
    out[7] = static_cast<char>('0' + magnitude / 100);
    out[8] = static_cast<char>('0' + magnitude / 10 % 10);
    out[9] = static_cast<char>('0' + magnitude % 10);
  }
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
