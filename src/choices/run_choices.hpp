#pragma once
// The choices a run is made with, beyond its settings file: given on the command line or to the
// Python module, read by the stages that apply them, and recorded in the product. A new choice
// is a field here, its use in the stage that applies it, and its line in choice_attributes.

#include <string>
#include <utility>
#include <vector>

#include "site/marker_rules.hpp"

namespace o3avk::choices {

struct RunChoices {
  // What the tables hold that is not data: never a number (mended), or as earlier tools read
  // it (--legacy-markers).
  site::MarkerRules markers = site::MarkerRules::mended;
};

// How a product records the choices: a text attribute for each, in the order it writes them.
inline std::vector<std::pair<std::string, std::string>> choice_attributes(const RunChoices& c) {
  return {{"marker_handling", c.markers == site::MarkerRules::legacy
                                  ? "legacy: marker values of the tables interpolated as numbers (--legacy-markers)"
                                  : "mended: marked table nodes never enter an interpolation as numbers"}};
}

}  // namespace o3avk::choices
