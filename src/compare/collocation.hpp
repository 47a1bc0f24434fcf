#pragma once
// Station records paired with correlative samples: within a time and a distance of each other,
// the nearest sample (in distance, then in time) or the mean of all within the criteria. Where the
// distance is measured from is the location rule: the station, the centre of the air mass the
// measurement saw (airmass/airmass.hpp), its footprint, or each layer's own air-mass point. Files
// come one at a time, so that memory is bounded by the largest of them.

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/correlative.hpp"
#include "compare/smoothing.hpp"
#include "compare/station.hpp"
#include "site/earth.hpp"

namespace o3avk::compare {

enum class Pick { nearest, mean };

// Where a record's samples are looked for.
enum class Location {
  station,    // within the distance of the station
  airmass,    // within the distance of the air mass's centre
  footprint,  // inside the air mass's footprint, all of them averaged (as HARP's point-in-area finds them)
  layers,     // each layer from the sample nearest its own air-mass point, within the distance of it
};
const char* location_name(Location location);
// The location of that name, or nothing.
std::optional<Location> location_named(std::string_view name);

struct Criteria {
  double hours = 12.0;
  double km = 300.0;          // not for Location::footprint
  Pick pick = Pick::nearest;  // Pick::mean for Location::footprint, Pick::nearest for Location::layers
  Location location = Location::station;
};

// How messages name a comparison's settings: as o3avk-compare's options (--location footprint) or
// as o3avk.compare's keywords (location="footprint").
enum class SettingNames { options, keywords };
std::string setting_shown(SettingNames names, const char* setting, const char* value = nullptr);

// What is wrong with a location and the criteria given with it, or "": a footprint takes the mean of
// all the samples inside it, so that a distance or the nearest sample asked for with it is refused,
// and the layers take each its nearest, so that the mean is.
std::string location_refusal(const Criteria& c, bool distance_given, bool pick_given, SettingNames names);
// The pick a location takes where it has one of its own (the mean for a footprint, which has no
// distance either: NaN).
void settle_pick(Criteria& c);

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

// For Location::layers, what one kernel layer of a pair takes: the sample nearest the layer's
// air-mass point (in distance, then in time), or none within the criteria (an infinite distance),
// where the layer takes the station's a priori.
struct LayerPick {
  double distance_km = INFINITY;  // from the layer's point
  double hours_apart = 0.0;       // correlative minus station
  std::size_t file = 0, index = 0;
  double latitude = NAN, longitude = NAN;   // of the sample
  double smoothed = 0.0, unsmoothed = 0.0;  // the layer's parts of the columns, molec/cm2
  bool apriori = false;                     // the layer took some of the station's a priori
  double bottom = NAN, top = NAN;           // of the sample's values, km
};

// A correlative sample: its file and its place in the file.
struct SampleRef {
  std::size_t file = 0, index = 0;
  bool operator==(const SampleRef&) const = default;
};

struct Pair {
  std::size_t record = 0;  // in StationRecords::records
  // Of the nearest sample; for Pick::mean the means over the samples, but for apriori_layers (the
  // most of any sample), the bottom (the highest) and the top (the lowest); for Location::layers
  // as settle_layers says.
  Smoothing smoothing;
  double hours_apart = 0.0;                // correlative minus station; for Pick::mean the mean of its absolute values
  double distance_km = 0.0;                // for Pick::mean the mean
  double latitude = 0.0, longitude = 0.0;  // of the sample; for Pick::mean the mean position
  std::size_t samples = 0;
  std::size_t file = 0;                // of the nearest sample (or the first one met)
  std::size_t index = 0;               // and its place in that file
  MeanSums sums;                       // for Pick::mean
  std::vector<LayerPick> layer_picks;  // for Location::layers, one a kernel layer
  std::vector<SampleRef> used;         // every sample it used, where the collocation keeps them
};

// For Pick::mean, the pair's means from its sums and its samples.
void take_means(Pair& pair);
// For Location::layers, the pair's columns and figures from its layers' picks: the columns the sums
// of the layers' parts, the layers that took some a priori counted, the bottom the highest and the
// top the lowest of the samples', the hours and the distance the means over the layers with a
// sample, and the sample, its file and its place that of the sample most layers took (the lowest
// layer's among those as many).
void settle_layers(Pair& pair);

class Collocation {
 public:
  // With `keep_used`, each pair lists every sample it used (Pair::used).
  Collocation(const StationRecords& station, Criteria criteria, bool keep_used = false);
  // The samples of correlative file `file`.
  void add(std::size_t file, const std::vector<Sample>& samples);
  // The records that met a sample, in the station's order.
  std::vector<Pair> pairs() const;

  // The nearest any sample came to a record: in time (hours, and the distance then), and in
  // distance among those within the time (km; infinite where none), measured from where the
  // location rule measures.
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
  // The distance of a sample from where the record's samples are looked for (the layers' centre).
  double distance_km(const StationRecord& record, const Sample& s) const;
  void add_to_mean(Best& best, const StationRecord& record, const Sample& s, std::size_t file, double km, double hours);
  void add_to_layers(Best& best, const StationRecord& record, const Sample& s, std::size_t file, double hours);
  const StationRecords& station_;
  Criteria criteria_;
  bool keep_used_;
  std::vector<std::size_t> by_time_;  // the records sorted by time
  std::vector<double> reach_km_;      // for Location::footprint, the farthest corner of each footprint from its centre
  std::vector<Best> best_;
  double nearest_hours_ = INFINITY, nearest_hours_km_ = NAN, nearest_km_ = INFINITY;
  double first_sample_ = INFINITY, last_sample_ = -INFINITY;
};

}  // namespace o3avk::compare
