#pragma once
// Right-aligned fixed-width number fields of the output files. A value that does not fit its
// field is written as asterisks filling it. Every field is correctly rounded from the double's
// exact value, halfway cases to even.

#include <string>

namespace o3avk::textio {

constexpr int year_width = 6;
constexpr int e_width = 10;

// Integer field of 6 (I6): the value truncated toward zero. NaN, an infinity or a value beyond
// the 32-bit range gives asterisks.
void put_year(char* out, double year);

// Fixed-point field of `width` with 2 decimals (F6.2, F7.2): 0.50, -45.50, 494.00.
void put_fixed2(char* out, int width, double value);

// Scientific field of 10 with 4 significant digits (E10.4): 0.1234E-04, -.9000E+05,
// 0.0000E+00, and 0.1234-100 where the exponent needs three digits.
void put_e104(char* out, double value);
// The same field from std::to_chars digits alone; put_e104 gives identical text, faster.
void put_e104_by_to_chars(char* out, double value);

// The same fields as strings, for header lines and messages.
std::string year_field(double year);
std::string fixed2_field(int width, double value);
std::string e104_field(double value);

}  // namespace o3avk::textio
