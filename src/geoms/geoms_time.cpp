#include "geoms/geoms_time.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "product/product_time.hpp"
#include "textio/whole_token.hpp"

namespace o3avk::geoms {

namespace {

using product::civil_from_days;
using product::CivilDate;
using product::days_from_civil;

bool leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The `count` digits at `at`, or -1.
long long digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  long long value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The date and time of a whole second: days since 2000, and the second of the day.
struct Moment {
  long long day, second;
};
Moment moment_of(double datetime, bool round_up) {
  const double seconds = round_up ? std::ceil(datetime * 86400.0 - 1e-6) : std::floor(datetime * 86400.0 + 1e-6);
  const auto whole = static_cast<long long>(seconds);
  const long long day = whole / 86400 - (whole % 86400 < 0 ? 1 : 0);
  return {day, whole - day * 86400};
}

}  // namespace

double datetime_of_iso(std::string_view text) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  if (text.size() < 16 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':')
    return nan;
  const long long y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
  const long long hh = digits(text, 11, 2), mm = digits(text, 14, 2);
  static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > month_days[m - 1] + (m == 2 && leap(y) ? 1 : 0)) return nan;
  if (hh < 0 || hh > 23 || mm < 0 || mm > 59) return nan;
  double seconds = 0.0;
  if (text.size() > 16) {
    if (text[16] != ':' || text.size() < 19) return nan;
    const long long ss = digits(text, 17, 2);
    if (ss < 0 || ss > 59) return nan;
    seconds = static_cast<double>(ss);
    if (text.size() > 19) {
      if (text[19] != '.' || text.size() == 20) return nan;
      for (std::size_t i = 20; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return nan;
      const std::string part = "0" + std::string(text.substr(19));  // "0.fff"
      double fraction = 0.0;
      if (!textio::whole_token(part, fraction)) return nan;
      seconds += fraction;
    }
  }
  return static_cast<double>(days_from_civil(y, m, d)) + (static_cast<double>(hh * 3600 + mm * 60) + seconds) / 86400.0;
}

std::string geoms_date(double datetime, bool round_up) {
  const Moment t = moment_of(datetime, round_up);
  const CivilDate c = civil_from_days(t.day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld%02lld%02lldT%02lld%02lld%02lldZ", c.year, c.month, c.day, t.second / 3600,
                t.second / 60 % 60, t.second % 60);
  return text;
}

}  // namespace o3avk::geoms
