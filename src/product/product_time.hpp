#pragma once
// The products' time axis: days since 2000-01-01 00:00 UT (MJD2K, a product's datetime) in the
// proleptic Gregorian calendar, to and from civil dates, and as ISO 8601 text.

#include <string>

namespace o3avk::product {

struct CivilDate {
  long long year, month, day;
};

// Days from 2000-01-01 to a civil date, and back (H. Hinnant's algorithms, shifted from 1970 by
// the 10957 days between the two).
long long days_from_civil(long long year, long long month, long long day);
CivilDate civil_from_days(long long days);

// A datetime as ISO 8601, "YYYY-MM-DDThh:mm:ssZ", rounded to the nearest second; "no time" for
// one that is not finite.
std::string iso_time(double days);

}  // namespace o3avk::product
