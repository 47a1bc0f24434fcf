/*
 * Converts between civil dates and day counts from 2000-01-01 by integer arithmetic on 400-year
 * eras of 146097 days, with years that begin in March so that a leap day comes last. iso_time
 * splits a datetime into whole days and seconds and takes its date from civil_from_days.
 */
#include "product/product_time.hpp"

#include <cmath>
#include <cstdio>

namespace o3avk::product {

long long days_from_civil(long long y, long long m, long long d) {
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted first to round down.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 - 10957;
}

CivilDate civil_from_days(long long days) {
  const long long z = days + 10957 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::string iso_time(double days) {
  if (!std::isfinite(days)) return "no time";
  const auto seconds = static_cast<long long>(std::round(days * 86400.0));
  // Rounds the day down before 2000: -0.25 is -21600 s, so day -1 and second 64800, or
  // 1999-12-31T18:00:00Z.
  const long long day = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  const long long second = seconds - day * 86400;
  const CivilDate c = civil_from_days(day);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", c.year, c.month, c.day, second / 3600,
                second / 60 % 60, second % 60);
  return text;
}

}  // namespace o3avk::product
