#pragma once
// The two sets of rules for what the tables hold that is not data, from the latitude reduction
// on. The mended rules (the default) never let it enter an interpolation as a number: a missing
// row's numbers are never read, a node that the latitude reduction marked takes no part in the
// seasonal spline, a value is missing where a node next to it holds none, and the albedo maps
// are read where the site is. The legacy rules compute as earlier tools did, for comparison with
// their files: they interpolate a missing row's numbers, the 999.0 of a marked node and the
// -90000.0 of a column out of range like data, and read the maps at the tables' latitude.

namespace o3avk::site {

enum class MarkerRules { mended, legacy };

}  // namespace o3avk::site
