#pragma once
// Where a site lies for the tables: its latitude clamped into the bands' range and the pair of
// 10-degree latitude bands around it, and its longitude brought into the albedo maps' range.

namespace o3avk::site {

struct SitePosition {
  double site_lat = 0.0;  // clamped into -85 ... 84.99
  double site_lon = 0.0;  // within -179.5 ... 179.5
  int band_index = 1;     // the lower band k of the pair (k, k + 1), 1 ... 17
  double lat_lo = 0.0;    // centre of band k
  double lat_hi = 0.0;    // centre of band k + 1
};

// How a longitude outside -180 ... 180 is taken: brought into -180 ... 180 by whole turns
// first (348.1 is 11.9 W), or, as earlier tools did, clamped as it stands.
enum class LongitudeRule { wrap, clamp };

// `lat_given` has passed the latitude check (-90 ... 90); any longitude is taken, and clamped
// into -179.5 ... 179.5, the centres of the albedo maps' outermost cells.
SitePosition locate_site(double lat_given, double lon_given, LongitudeRule rule = LongitudeRule::wrap);

// A longitude outside -180 ... 180 brought into -180 ... 180 by whole turns of 360 degrees;
// one within, or one that no number of turns brings there (an infinity), as it stands.
double wrap_longitude(double lon);

}  // namespace o3avk::site
