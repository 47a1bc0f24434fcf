#include "compare/collocation.hpp"

#include <harp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace o3avk::compare {

namespace {
constexpr double rad = M_PI / 180.0;
constexpr const char* location_names[] = {"station", "airmass", "footprint", "layers"};

// Whether HARP's point-in-area test finds the sample inside the record's footprint: HARP's own
// function, so that the pairs are exactly those of harpcollocate --point-in-area-xy.
bool inside_footprint(const StationRecord& record, const Sample& s) {
  double lat[4], lon[4];
  std::copy(record.corner_latitude.begin(), record.corner_latitude.end(), lat);
  std::copy(record.corner_longitude.begin(), record.corner_longitude.end(), lon);
  int in = 0;
  return harp_geometry_has_point_in_area(s.latitude, s.longitude, 4, lat, lon, &in) == 0 && in != 0;
}
}  // namespace

const char* location_name(Location location) { return location_names[static_cast<int>(location)]; }

std::optional<Location> location_named(std::string_view name) {
  for (int k = 0; k < 4; ++k)
    if (name == location_names[k]) return static_cast<Location>(k);
  return std::nullopt;
}

std::string setting_shown(SettingNames names, const char* setting, const char* value) {
  if (names == SettingNames::options)
    return std::string("--") + setting + (value != nullptr ? std::string(" ") + value : std::string());
  return std::string(setting) + (value != nullptr ? std::string("=\"") + value + "\"" : std::string());
}

std::string location_refusal(const Criteria& c, bool distance_given, bool pick_given, SettingNames names) {
  const std::string location = setting_shown(names, "location", location_name(c.location));
  if (c.location == Location::footprint && distance_given)
    return location + " takes the samples inside each footprint, not those within a distance: " +
           setting_shown(names, "distance") + " does not apply";
  if (c.location == Location::footprint && pick_given && c.pick == Pick::nearest)
    return location +
           " takes the mean of the samples inside each footprint: " + setting_shown(names, "pick", "nearest") +
           " does not apply";
  if (c.location == Location::layers && c.pick == Pick::mean)
    return location +
           " takes each layer from the sample nearest its air-mass point: " + setting_shown(names, "pick", "mean") +
           " does not apply";
  return "";
}

void settle_pick(Criteria& c) {
  if (c.location != Location::footprint) return;
  c.pick = Pick::mean;
  c.km = NAN;  // none applies
}

Collocation::Collocation(const StationRecords& station, Criteria criteria, bool keep_used)
    : station_(station),
      criteria_(criteria),
      keep_used_(keep_used),
      by_time_(station.records.size()),
      best_(station.records.size()) {
  std::iota(by_time_.begin(), by_time_.end(), std::size_t{0});
  std::stable_sort(by_time_.begin(), by_time_.end(), [&](std::size_t a, std::size_t b) {
    return station.records[a].datetime < station.records[b].datetime;
  });
  if (criteria_.location == Location::footprint) {
    // No point inside a footprint lies farther from its centre than its farthest corner: HARP is
    // asked only about the samples within that (and a kilometre more, for rounding).
    for (const StationRecord& r : station.records) {
      double reach = 0.0;
      for (std::size_t k = 0; k < 4; ++k)
        reach = std::max(reach, surface_distance_km(r.centre_latitude, r.centre_longitude, r.corner_latitude[k],
                                                    r.corner_longitude[k]));
      reach_km_.push_back(reach + 1.0);
    }
  }
}

double Collocation::distance_km(const StationRecord& record, const Sample& s) const {
  if (criteria_.location == Location::station)
    return surface_distance_km(record.latitude, record.longitude, s.latitude, s.longitude);
  return surface_distance_km(record.centre_latitude, record.centre_longitude, s.latitude, s.longitude);
}

void Collocation::add_to_mean(Best& best, const StationRecord& record, const Sample& s, std::size_t file, double km,
                              double hours) {
  Pair& pair = best.pair;
  const Smoothing one = smooth(record, s.profile);
  Smoothing& sum = pair.smoothing;
  if (pair.samples == 0) {
    pair.file = file;
    pair.index = s.index;
    sum.bottom = one.bottom;
    sum.top = one.top;
  }
  sum.smoothed += one.smoothed;
  sum.unsmoothed += one.unsmoothed;
  sum.underground_fraction = one.underground_fraction;
  sum.apriori_layers = std::max(sum.apriori_layers, one.apriori_layers);
  // What every sample covers.
  sum.bottom = std::max(sum.bottom, one.bottom);
  sum.top = std::min(sum.top, one.top);
  pair.hours_apart += std::fabs(hours);
  pair.distance_km += km;
  const double lat = s.latitude * rad, lon = s.longitude * rad;
  best.x += std::cos(lat) * std::cos(lon);
  best.y += std::cos(lat) * std::sin(lon);
  best.z += std::sin(lat);
  ++pair.samples;
  if (keep_used_) pair.used.push_back({file, s.index});
}

void Collocation::add_to_layers(Best& best, const StationRecord& record, const Sample& s, std::size_t file,
                                double hours) {
  Pair& pair = best.pair;
  std::vector<double> x;  // the sample on the kernel's layers, once a layer takes it
  std::vector<char> filled;
  Smoothing cover;
  bool within = false;
  for (std::size_t j = 0; j < layers; ++j) {
    if (!std::isfinite(record.point_latitude[j]) || !std::isfinite(record.point_longitude[j])) continue;
    const double km = surface_distance_km(record.point_latitude[j], record.point_longitude[j], s.latitude, s.longitude);
    nearest_km_ = std::min(nearest_km_, km);
    if (km > criteria_.km) continue;
    within = true;
    if (pair.layer_picks.empty()) pair.layer_picks.resize(layers);
    LayerPick& pick = pair.layer_picks[j];
    if (!(km < pick.distance_km || (km == pick.distance_km && std::fabs(hours) < std::fabs(pick.hours_apart))))
      continue;
    if (x.empty()) x = on_kernel_layers(record, s.profile, &cover, &filled);
    pick = {km,   hours,          file,         s.index,  s.latitude, s.longitude, smoothed_part(record, j, x[j]),
            x[j], filled[j] != 0, cover.bottom, cover.top};
    pair.smoothing.underground_fraction = cover.underground_fraction;
  }
  if (within) ++pair.samples;
}

void Collocation::add(std::size_t file, const std::vector<Sample>& samples) {
  const double days = criteria_.hours / 24.0;
  for (const Sample& s : samples) {
    if (!std::isfinite(s.datetime) || !std::isfinite(s.latitude) || !std::isfinite(s.longitude)) continue;
    first_sample_ = std::min(first_sample_, s.datetime);
    last_sample_ = std::max(last_sample_, s.datetime);
    auto before = [&](std::size_t r, double t) { return station_.records[r].datetime < t; };
    // The records nearest in time, on either side, for what to say where nothing pairs.
    const auto at = std::lower_bound(by_time_.begin(), by_time_.end(), s.datetime, before);
    for (auto it : {at, at == by_time_.begin() ? by_time_.end() : at - 1}) {
      if (it == by_time_.end()) continue;
      const StationRecord& record = station_.records[*it];
      const double hours = std::fabs(s.datetime - record.datetime) * 24.0;
      if (hours < nearest_hours_) {
        nearest_hours_ = hours;
        nearest_hours_km_ = distance_km(record, s);
      }
    }
    auto first = std::lower_bound(by_time_.begin(), by_time_.end(), s.datetime - days, before);
    for (auto it = first; it != by_time_.end() && station_.records[*it].datetime <= s.datetime + days; ++it) {
      const StationRecord& record = station_.records[*it];
      const double hours = (s.datetime - record.datetime) * 24.0;
      Best& best = best_[*it];
      if (criteria_.location == Location::layers) {
        add_to_layers(best, record, s, file, hours);
        continue;
      }
      const double km = distance_km(record, s);
      nearest_km_ = std::min(nearest_km_, km);
      if (criteria_.location == Location::footprint) {
        if (km > reach_km_[*it] || !inside_footprint(record, s)) continue;
        add_to_mean(best, record, s, file, km, hours);
        continue;
      }
      if (km > criteria_.km) continue;
      if (criteria_.pick == Pick::mean) {
        add_to_mean(best, record, s, file, km, hours);
        continue;
      }
      Pair& pair = best.pair;
      const bool nearer = pair.samples == 0 || km < pair.distance_km ||
                          (km == pair.distance_km && std::fabs(hours) < std::fabs(pair.hours_apart));
      ++pair.samples;
      if (!nearer) continue;
      pair.distance_km = km;
      pair.hours_apart = hours;
      pair.file = file;
      pair.index = s.index;
      pair.latitude = s.latitude;
      pair.longitude = s.longitude;
      best.profile = s.profile;
    }
  }
}

void take_means(Pair& pair) {
  const auto n = static_cast<double>(pair.samples);
  pair.smoothing.smoothed = pair.sums.smoothed / n;
  pair.smoothing.unsmoothed = pair.sums.unsmoothed / n;
  pair.hours_apart = pair.sums.hours / n;
  pair.distance_km = pair.sums.km / n;
  pair.latitude = std::atan2(pair.sums.z, std::hypot(pair.sums.x, pair.sums.y)) / rad;
  pair.longitude = std::atan2(pair.sums.y, pair.sums.x) / rad;
}

void settle_layers(Pair& pair) {
  Smoothing& s = pair.smoothing;
  s.smoothed = s.unsmoothed = 0.0;
  s.apriori_layers = 0;
  s.bottom = -INFINITY;
  s.top = INFINITY;
  double hours = 0.0, km = 0.0;
  std::size_t with_sample = 0;
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> takers;  // layers a sample takes
  const LayerPick* most = nullptr;
  std::size_t most_layers = 0;
  for (const LayerPick& p : pair.layer_picks) {
    s.smoothed += p.smoothed;
    s.unsmoothed += p.unsmoothed;
    if (p.apriori) ++s.apriori_layers;
    if (!std::isfinite(p.distance_km)) continue;
    ++with_sample;
    hours += p.hours_apart;
    km += p.distance_km;
    s.bottom = std::max(s.bottom, p.bottom);
    s.top = std::min(s.top, p.top);
    const std::size_t n = ++takers[{p.file, p.index}];
    if (n > most_layers) {
      most_layers = n;
      most = &p;
    }
  }
  if (most == nullptr) return;
  const auto n = static_cast<double>(with_sample);
  pair.hours_apart = hours / n;
  pair.distance_km = km / n;
  pair.file = most->file;
  pair.index = most->index;
  pair.latitude = most->latitude;
  pair.longitude = most->longitude;
}

std::vector<Pair> Collocation::pairs() const {
  std::vector<Pair> out;
  for (std::size_t r = 0; r < best_.size(); ++r) {
    const Best& best = best_[r];
    if (best.pair.samples == 0) continue;
    Pair pair = best.pair;
    pair.record = r;
    const StationRecord& record = station_.records[r];
    if (criteria_.location == Location::layers) {
      // A layer no sample came near takes the station's a priori over its part above the ground.
      for (std::size_t j = 0; j < layers; ++j) {
        LayerPick& p = pair.layer_picks[j];
        if (std::isfinite(p.distance_km)) continue;
        const double f = part_above_ground(record, j);
        p.smoothed = p.unsmoothed = f * record.apriori[j];
        p.apriori = f > 0.0;
      }
      settle_layers(pair);
      if (keep_used_)
        for (const LayerPick& p : pair.layer_picks)
          if (std::isfinite(p.distance_km) &&
              std::find(pair.used.begin(), pair.used.end(), SampleRef{p.file, p.index}) == pair.used.end())
            pair.used.push_back({p.file, p.index});
    } else if (criteria_.pick == Pick::nearest) {
      const std::size_t samples = pair.samples;
      pair.smoothing = smooth(record, *best.profile);
      pair.samples = samples;
      if (keep_used_) pair.used = {{pair.file, pair.index}};
    } else {
      pair.sums = {pair.smoothing.smoothed,
                   pair.smoothing.unsmoothed,
                   pair.hours_apart,
                   pair.distance_km,
                   best.x,
                   best.y,
                   best.z};
      take_means(pair);
    }
    out.push_back(pair);
  }
  return out;
}

}  // namespace o3avk::compare
