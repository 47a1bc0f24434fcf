#pragma once
// The correlative side: a satellite's or a model's file, imported by HARP (its own format or any
// it ingests), with the user's filter applied at import, and brought to what the smoothing
// takes: where and when each sample is, and its ozone as partial columns between altitude edges.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "compare/harp_import.hpp"
#include "compare/smoothing.hpp"
#include "files/errors.hpp"

namespace o3avk::compare {

struct Sample {
  double datetime = 0.0;  // days since 2000-01-01
  double latitude = 0.0, longitude = 0.0;
  Profile profile;
  std::size_t index = 0;  // the sample's position in the file as delivered, before any filter
};

struct CorrelativeFile {
  std::vector<Sample> samples;        // those with an ozone profile
  std::size_t without_profile = 0;    // samples left out: no value anywhere in their profile
  std::vector<std::string> warnings;  // what was assumed of it (without the file's name)
};

// The samples of `path` (shown as `shown`) that `filter` (HARP operations, "" for none) keeps,
// but for those without any value in their profile. Levels given from the top down are turned
// around first; mixing ratios without any humidity are taken as of dry air, altitudes from
// pressure are counted from sea level where the file gives no surface altitude, and from the
// lowest level's pressure where it gives no surface pressure, each said in a warning. An IoError
// in one line names the file and what it lacks (an ozone profile, a vertical axis that can be
// turned into altitude, a time or a place, a unit), or the variable that cannot be what it says
// (a pressure that cannot be the atmosphere's).
CorrelativeFile read_correlative(const std::string& path, const std::string& shown, const std::string& filter);

// A correlative file to read, with what HARP tells of it without reading its data.
struct CorrelativeSource {
  std::string path, shown;
  HarpMetadata metadata;  // harp_metadata's
};
// What reading one gave: its samples, or the failure read_correlative throws.
struct CorrelativeRead {
  CorrelativeFile file;
  std::optional<IoError> failure;
};
// read_correlative of each file, in order: the same samples, bit for bit, or the same failure;
// files of one layout are brought to the layers together, a few MB at a time, so that HARP's
// search for its conversions is paid once for them, not once a file.
std::vector<CorrelativeRead> read_correlatives(const std::vector<CorrelativeSource>& sources,
                                               const std::string& filter);

}  // namespace o3avk::compare
