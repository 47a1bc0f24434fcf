#pragma once
// Times as the GEOMS file and its extras write them: days since 2000-01-01 00:00 UT (MJD2K, the
// product's datetime) to and from ISO 8601 and the template's dates.

#include <string>
#include <string_view>

#include "product/product_time.hpp"

namespace o3avk::geoms {

// The datetime of an ISO 8601 time of UTC, "YYYY-MM-DDThh:mm", with seconds and their fraction
// where given ("...:ss", "...:ss.fff"), a blank for the T, and "Z" at the end or nothing; NaN
// for anything else (another zone, a date that does not exist, a year outside 1 ... 9999).
double datetime_of_iso(std::string_view text);

// A datetime as the template's dates write it, "YYYYMMDDThhmmssZ", the second rounded down (or
// up, for the end of a period, so that the period holds the data).
std::string geoms_date(double datetime, bool round_up = false);

// A datetime as ISO 8601, "YYYY-MM-DDThh:mm:ssZ", to the second, for messages.
using product::iso_time;

}  // namespace o3avk::geoms
