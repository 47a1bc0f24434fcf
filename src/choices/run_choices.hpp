#pragma once
// The choices a run is made with, beyond its settings file: given on the command line or to the
// Python module, read by the stages that apply them, and recorded in the product. A new choice
// is a field here, its use in the stage that applies it, and its line in choice_attributes.

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "site/marker_rules.hpp"

namespace o3avk::choices {

struct RunChoices {
  // What the tables hold that is not data: never a number (mended), or as earlier tools read
  // it (--legacy-markers).
  site::MarkerRules markers = site::MarkerRules::mended;
  // Where the product places a record's air mass (airmass/): the altitude in km above sea level at
  // which sunlight is taken to be scattered into the zenith, NaN for the single-scattering table's
  // at the run's wavelength and the record's zenith angle (--scattering-altitude fixes it); and the
  // station's altitude in km, where its light paths end (--site-altitude, 0 where unknown).
  double scattering_altitude = NAN;
  double station_altitude = 0.0;
};

// How a product records the choices: a text attribute for each, in the order it writes them.
inline std::vector<std::pair<std::string, std::string>> choice_attributes(const RunChoices& c) {
  std::string scattering =
      "table: single scattering of a standard atmosphere at the run's wavelength, by the solar zenith angle";
  if (!std::isnan(c.scattering_altitude)) {
    char fixed[64];
    std::snprintf(fixed, sizeof fixed, "fixed: %.17g km (--scattering-altitude)", c.scattering_altitude);
    scattering = fixed;
  }
  return {{"marker_handling", c.markers == site::MarkerRules::legacy
                                  ? "legacy: marker values of the tables interpolated as numbers (--legacy-markers)"
                                  : "mended: marked table nodes never enter an interpolation as numbers"},
          {"scattering_altitude_rule", scattering}};
}

}  // namespace o3avk::choices
