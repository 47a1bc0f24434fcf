#pragma once
// The correlative side: a satellite's or a model's file, imported by HARP (its own format or any
// it ingests), with the user's filter applied at import, and brought to what the smoothing
// takes: where and when each sample is, and its ozone as partial columns between altitude edges.

#include <cstddef>
#include <string>
#include <vector>

#include "compare/smoothing.hpp"

namespace o3avk::compare {

struct Sample {
  double datetime = 0.0;  // days since 2000-01-01
  double latitude = 0.0, longitude = 0.0;
  Profile profile;
  std::size_t index = 0;  // the sample's position in the file as delivered, before any filter
};

struct CorrelativeFile {
  std::vector<Sample> samples;
  std::vector<std::string> warnings;  // what was assumed of it (without the file's name)
  std::size_t without_profile = 0;    // samples whose ozone covers no altitude at all, left out
};

// The samples of `path` (shown as `shown`) that `filter` (HARP operations, "" for none) keeps.
// Levels given from the top down are turned around first; mixing ratios without any humidity
// are taken as of dry air, and altitudes from pressure are counted from sea level where the file
// gives no surface altitude, each said in a warning. An IoError in one line names the file and
// what it lacks: an ozone profile, a vertical axis HARP can turn into altitude, a time or a place.
CorrelativeFile read_correlative(const std::string& path, const std::string& shown, const std::string& filter);

}  // namespace o3avk::compare
