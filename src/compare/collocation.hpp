#pragma once
// Station records paired with correlative samples: within a time and a distance of each other,
// the nearest sample (in distance, then in time) or the mean of all within the criteria. Files
// come one at a time, so that memory is bounded by the largest of them.

#include <cstddef>
#include <optional>
#include <vector>

#include "compare/correlative.hpp"
#include "compare/smoothing.hpp"
#include "compare/station.hpp"

namespace o3avk::compare {

enum class Pick { nearest, mean };

struct Criteria {
  double hours = 12.0;
  double km = 300.0;
  Pick pick = Pick::nearest;
};

// The distance along the earth's surface between two places, km, on a sphere of the earth's
// mean radius.
double surface_distance_km(double lat1, double lon1, double lat2, double lon2);

struct Pair {
  std::size_t record = 0;    // in StationRecords::records
  Smoothing smoothing;       // of the nearest sample, or the means over the samples
  double hours_apart = 0.0;  // correlative minus station; the mean of them for Pick::mean
  double distance_km = 0.0;
  std::size_t samples = 0;
  std::size_t file = 0;   // of the nearest sample (or the first one met)
  std::size_t index = 0;  // and its place in that file
};

class Collocation {
 public:
  Collocation(const StationRecords& station, Criteria criteria);
  // The samples of correlative file `file`.
  void add(std::size_t file, const std::vector<Sample>& samples);
  // The records that met a sample, in the station's order.
  std::vector<Pair> pairs() const;

 private:
  struct Best {
    Pair pair;
    std::optional<Profile> profile;  // of the nearest so far
  };
  const StationRecords& station_;
  Criteria criteria_;
  std::vector<std::size_t> by_time_;  // the records sorted by time
  std::vector<Best> best_;
};

}  // namespace o3avk::compare
