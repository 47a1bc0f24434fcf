#pragma once
// The earth as the system measures places on it: a sphere.

namespace o3avk::site {

// The earth's mean radius, km, as HARP takes it for point_distance (harpcollocate puts a quarter
// of the equator at 10007.543 km): the IUGG's mean radius of the GRS 80 ellipsoid, 6371.0088 km,
// to its first decimal. The comparison's pairs within --distance are then harpcollocate's.
inline constexpr double earth_radius_km = 6371.0;

// The distance along the earth's surface between two places (degrees north and east), km: the
// haversine formula on the sphere of earth_radius_km.
double surface_distance_km(double lat1, double lon1, double lat2, double lon2);

}  // namespace o3avk::site
