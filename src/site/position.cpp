#include "site/position.hpp"

#include <cmath>

#include "tables/bands.hpp"
#include "tables/nodes.hpp"

namespace o3avk::site {

double wrap_longitude(double lon) {
  if (!std::isfinite(lon) || (lon >= -180.0 && lon <= 180.0)) return lon;
  // fmod is exact, and so is the one turn added or taken off after it.
  double r = std::fmod(lon, 360.0);
  if (r >= 180.0) r -= 360.0;
  if (r < -180.0) r += 360.0;
  return r;
}

SitePosition locate_site(double lat_given, double lon_given, LongitudeRule rule) {
  SitePosition site;
  // The two limits differ on purpose: -85 itself stays, +85 becomes 84.99, so that the site
  // always lies in [lat_lo, lat_hi) of a pair of bands.
  if (lat_given < -85.0) {
    site.site_lat = -84.99;
  } else if (lat_given >= 85.0) {
    site.site_lat = 84.99;
  } else {
    site.site_lat = lat_given;
  }
  const double lon = rule == LongitudeRule::wrap ? wrap_longitude(lon_given) : lon_given;
  if (lon < -179.5) {
    site.site_lon = -179.5;
  } else if (lon > 179.5) {
    site.site_lon = 179.5;
  } else {
    site.site_lon = lon;
  }
  for (int j = 1; j < tables::n_bands; ++j)
    if (tables::band_centre(j) <= site.site_lat && site.site_lat < tables::band_centre(j + 1)) site.band_index = j;
  site.lat_lo = tables::band_centre(site.band_index);
  site.lat_hi = tables::band_centre(site.band_index + 1);
  return site;
}

}  // namespace o3avk::site
