#include "compare/collocation.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace o3avk::compare {

double surface_distance_km(double lat1, double lon1, double lat2, double lon2) {
  constexpr double radius_km = 6371.0088;  // the mean radius of the WGS84 ellipsoid
  constexpr double rad = M_PI / 180.0;
  const double dlat = (lat2 - lat1) * rad, dlon = (lon2 - lon1) * rad;
  const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2.0 * radius_km * std::asin(std::min(1.0, std::sqrt(a)));
}

Collocation::Collocation(const StationRecords& station, Criteria criteria)
    : station_(station), criteria_(criteria), by_time_(station.records.size()), best_(station.records.size()) {
  std::iota(by_time_.begin(), by_time_.end(), std::size_t{0});
  std::stable_sort(by_time_.begin(), by_time_.end(), [&](std::size_t a, std::size_t b) {
    return station.records[a].datetime < station.records[b].datetime;
  });
}

void Collocation::add(std::size_t file, const std::vector<Sample>& samples) {
  const double days = criteria_.hours / 24.0;
  for (const Sample& s : samples) {
    if (!std::isfinite(s.datetime) || !std::isfinite(s.latitude) || !std::isfinite(s.longitude)) continue;
    auto first = std::lower_bound(by_time_.begin(), by_time_.end(), s.datetime - days,
                                  [&](std::size_t r, double t) { return station_.records[r].datetime < t; });
    for (auto it = first; it != by_time_.end() && station_.records[*it].datetime <= s.datetime + days; ++it) {
      const StationRecord& record = station_.records[*it];
      const double km = surface_distance_km(record.latitude, record.longitude, s.latitude, s.longitude);
      if (km > criteria_.km) continue;
      const double hours = (s.datetime - record.datetime) * 24.0;
      Best& best = best_[*it];
      Pair& pair = best.pair;
      if (criteria_.pick == Pick::mean) {
        const Smoothing one = smooth(record, s.profile);
        if (pair.samples == 0) {
          pair.file = file;
          pair.index = s.index;
        }
        pair.smoothing.smoothed += one.smoothed;
        pair.smoothing.unsmoothed += one.unsmoothed;
        pair.smoothing.underground_fraction = one.underground_fraction;
        pair.smoothing.apriori_layers = std::max(pair.smoothing.apriori_layers, one.apriori_layers);
        pair.smoothing.top += one.top;
        pair.hours_apart += hours;
        pair.distance_km += km;
        ++pair.samples;
        continue;
      }
      const bool nearer = pair.samples == 0 || km < pair.distance_km ||
                          (km == pair.distance_km && std::fabs(hours) < std::fabs(pair.hours_apart));
      ++pair.samples;
      if (!nearer) continue;
      pair.distance_km = km;
      pair.hours_apart = hours;
      pair.file = file;
      pair.index = s.index;
      best.profile = s.profile;
    }
  }
}

std::vector<Pair> Collocation::pairs() const {
  std::vector<Pair> out;
  for (std::size_t r = 0; r < best_.size(); ++r) {
    const Best& best = best_[r];
    if (best.pair.samples == 0) continue;
    Pair pair = best.pair;
    pair.record = r;
    if (criteria_.pick == Pick::nearest) {
      const std::size_t samples = pair.samples;
      pair.smoothing = smooth(station_.records[r], *best.profile);
      pair.samples = samples;
    } else {
      const auto n = static_cast<double>(pair.samples);
      pair.smoothing.smoothed /= n;
      pair.smoothing.unsmoothed /= n;
      pair.smoothing.top /= n;
      pair.hours_apart /= n;
      pair.distance_km /= n;
    }
    out.push_back(pair);
  }
  return out;
}

}  // namespace o3avk::compare
