#pragma once
// Station records paired with correlative samples: within a time and a distance of each other,
// the nearest sample (in distance, then in time) or the mean of all within the criteria. Files
// come one at a time, so that memory is bounded by the largest of them.

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "compare/correlative.hpp"
#include "compare/smoothing.hpp"
#include "compare/station.hpp"
#include "site/earth.hpp"

namespace o3avk::compare {

enum class Pick { nearest, mean };

struct Criteria {
  double hours = 12.0;
  double km = 300.0;
  Pick pick = Pick::nearest;
};

// The pairs go by the distance on HARP's sphere of 6371.0 km, as harpcollocate's point_distance:
// a pair within --distance is one for HARP too.
using site::surface_distance_km;

// For Pick::mean, the sums a pair's means are of: of the smoothed and unsmoothed columns
// (molec/cm2), of the absolute hours apart, of the distances, and of the samples' places as unit
// vectors. Comparisons of parts of the files merge by them.
struct MeanSums {
  double smoothed = 0.0, unsmoothed = 0.0, hours = 0.0, km = 0.0;
  double x = 0.0, y = 0.0, z = 0.0;
};

struct Pair {
  std::size_t record = 0;  // in StationRecords::records
  // Of the nearest sample; for Pick::mean the means over the samples, but for apriori_layers (the
  // most of any sample), the bottom (the highest) and the top (the lowest).
  Smoothing smoothing;
  double hours_apart = 0.0;                // correlative minus station; for Pick::mean the mean of its absolute values
  double distance_km = 0.0;                // for Pick::mean the mean
  double latitude = 0.0, longitude = 0.0;  // of the sample; for Pick::mean the mean position
  std::size_t samples = 0;
  std::size_t file = 0;   // of the nearest sample (or the first one met)
  std::size_t index = 0;  // and its place in that file
  MeanSums sums;          // for Pick::mean
};

// For Pick::mean, the pair's means from its sums and its samples.
void take_means(Pair& pair);

class Collocation {
 public:
  Collocation(const StationRecords& station, Criteria criteria);
  // The samples of correlative file `file`.
  void add(std::size_t file, const std::vector<Sample>& samples);
  // The records that met a sample, in the station's order.
  std::vector<Pair> pairs() const;

  // The nearest any sample came to a record: in time (hours, and the distance then), and in
  // distance among those within the time (km; infinite where none).
  double nearest_hours() const { return nearest_hours_; }
  double nearest_hours_km() const { return nearest_hours_km_; }
  double nearest_km() const { return nearest_km_; }
  // The times of the samples, days since 2000-01-01 (infinite before any).
  double first_sample() const { return first_sample_; }
  double last_sample() const { return last_sample_; }

 private:
  struct Best {
    Pair pair;
    std::optional<Profile> profile;    // of the nearest so far
    double x = 0.0, y = 0.0, z = 0.0;  // for Pick::mean, the sum of the samples' places as unit vectors
  };
  const StationRecords& station_;
  Criteria criteria_;
  std::vector<std::size_t> by_time_;  // the records sorted by time
  std::vector<Best> best_;
  double nearest_hours_ = INFINITY, nearest_hours_km_ = NAN, nearest_km_ = INFINITY;
  double first_sample_ = INFINITY, last_sample_ = -INFINITY;
};

}  // namespace o3avk::compare
