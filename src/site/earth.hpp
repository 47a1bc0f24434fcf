#pragma once
// The earth as the system measures places on it: a sphere.

namespace o3avk::site {

// The earth's mean radius, km: the IUGG's mean radius of the GRS 80 ellipsoid. The geometry of a
// measurement's light path (airmass/) is drawn on this sphere.
inline constexpr double earth_radius_km = 6371.0088;

// The radius HARP takes for point_distance, km (harpcollocate puts a quarter of the equator at
// 10007.543 km): the mean radius above to its first decimal. The distances between places that
// pair a record with a sample are measured on this sphere, so that the pairs within --distance are
// those harpcollocate finds; the synthetic data places its samples on it too, so that the
// distances it means are those the comparison measures.
inline constexpr double harp_earth_radius_km = 6371.0;

// The distance along the earth's surface between two places (degrees north and east), km: the
// haversine formula on HARP's sphere.
double surface_distance_km(double lat1, double lon1, double lat2, double lon2);

}  // namespace o3avk::site
