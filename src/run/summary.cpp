#include "run/summary.hpp"

#include <algorithm>
#include <cmath>

#include "evaluate/stages.hpp"
#include "files/errors.hpp"

namespace o3avk::run {

namespace {

// Widens [low, high] to hold a finite v.
void widen(double v, bool& any, double& low, double& high) {
  if (!std::isfinite(v)) return;
  low = any ? std::min(low, v) : v;
  high = any ? std::max(high, v) : v;
  any = true;
}

std::string count_of(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void RunSummary::add(const input::Measurement* measurements, const evaluate::Record* records, std::size_t count) {
  Counts c;
  for (std::size_t i = 0; i < count; ++i) {
    const input::Measurement& m = measurements[i];
    const evaluate::Layers& avk = records[i].avk;
    const auto missing = std::count(avk.begin(), avk.end(), evaluate::missing_result);
    widen(m.day, c.any_day, c.first_day, c.last_day);
    widen(m.column, c.any_column, c.least_column, c.most_column);
    if (missing == 0) {
      ++c.complete;
    } else if (missing < static_cast<std::ptrdiff_t>(avk.size())) {
      ++c.partial;
    } else if (std::isnan(m.day)) {
      ++c.day_nan;
    } else if (!std::isfinite(evaluate::albedo_in_use(run_, evaluate::reduce_day(m.day)))) {
      ++c.no_albedo;
    } else if (fast_->no_data_on(m.day)) {
      ++c.no_data;
    } else {
      ++c.column;
    }
  }
  const std::lock_guard lock(mutex_);
  Counts& t = counts_;
  t.complete += c.complete;
  t.partial += c.partial;
  t.day_nan += c.day_nan;
  t.no_albedo += c.no_albedo;
  t.no_data += c.no_data;
  t.column += c.column;
  if (c.any_day) {
    widen(c.first_day, t.any_day, t.first_day, t.last_day);
    widen(c.last_day, t.any_day, t.first_day, t.last_day);
  }
  if (c.any_column) {
    widen(c.least_column, t.any_column, t.least_column, t.most_column);
    widen(c.most_column, t.any_column, t.least_column, t.most_column);
  }
}

std::vector<std::string> RunSummary::lines(const input::MeasurementList& list,
                                           const std::vector<std::string>& written) const {
  const std::lock_guard lock(mutex_);
  const Counts& c = counts_;
  std::vector<std::string> out;
  out.push_back(list.file_name() + ": " + count_of(list.size(), "measurement", "measurements") + " read");
  if (c.any_day)
    out.push_back(
        "days " + files::number_text(c.first_day) + " to " + files::number_text(c.last_day) + " (as read), columns " +
        (c.any_column ? files::number_text(c.least_column) + " to " + files::number_text(c.most_column) + " DU"
                      : std::string("none a number")));
  const std::uint64_t none = c.day_nan + c.no_albedo + c.no_data + c.column;
  std::string records = count_of(c.complete, "record", "records") + " with a value in every layer";
  if (none > 0) {
    std::vector<std::string> why;
    if (c.no_data > 0) why.push_back(std::to_string(c.no_data) + " on days without table data (polar night)");
    if (c.column > 0) why.push_back(std::to_string(c.column) + " with a column outside the table's usable nodes");
    if (c.day_nan > 0) why.push_back(std::to_string(c.day_nan) + " with a day that is not a number");
    if (c.no_albedo > 0) why.push_back(std::to_string(c.no_albedo) + " in a month whose site albedo is not a number");
    records += ", " + std::to_string(none) + " without a value in any layer: ";
    for (std::size_t i = 0; i < why.size(); ++i) records += (i > 0 ? ", " : "") + why[i];
  }
  if (c.partial > 0)
    records += (none > 0 ? "; " : ", ") + std::to_string(c.partial) +
               " without a value in some layers (marked cells, or a column outside some layers' usable nodes)";
  out.push_back(records);
  std::string files = "wrote";
  for (std::size_t i = 0; i < written.size(); ++i)
    files += (i == 0 ? " " : i + 1 == written.size() ? " and " : ", ") + written[i];
  out.push_back(files);
  return out;
}

}  // namespace o3avk::run
