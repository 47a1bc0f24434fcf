#include "compare/collocation.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace o3avk::compare {

namespace {
constexpr double rad = M_PI / 180.0;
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
        nearest_hours_km_ = surface_distance_km(record.latitude, record.longitude, s.latitude, s.longitude);
      }
    }
    auto first = std::lower_bound(by_time_.begin(), by_time_.end(), s.datetime - days, before);
    for (auto it = first; it != by_time_.end() && station_.records[*it].datetime <= s.datetime + days; ++it) {
      const StationRecord& record = station_.records[*it];
      const double km = surface_distance_km(record.latitude, record.longitude, s.latitude, s.longitude);
      nearest_km_ = std::min(nearest_km_, km);
      if (km > criteria_.km) continue;
      const double hours = (s.datetime - record.datetime) * 24.0;
      Best& best = best_[*it];
      Pair& pair = best.pair;
      if (criteria_.pick == Pick::mean) {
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
