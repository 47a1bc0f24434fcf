#include "evaluate/validity_plan.hpp"

#include <cmath>
#include <utility>

#include "site/albedo_maps.hpp"

namespace o3avk::evaluate {

namespace {

enum class Known { no, yes, unknown };

// Whether the kernel of series (g, j) holds a value that the albedo stage may take (under the
// mended rules: one below the validity limit), on every day of the plan.
Known node_holds_value(const SeasonalTable& avk, MarkerRules rules, bool group_usable, int g, int j) {
  if (!group_usable) return Known::no;
  if (rules == MarkerRules::legacy) return Known::yes;
  if (avk.flat(g, j)) return avk.first(g, j) < valid_kernel_limit ? Known::yes : Known::no;
  return avk.bound(g, j) < valid_kernel_limit ? Known::yes : Known::unknown;
}

// The state that albedo_source and the column stage's validity test give an entry on every day
// of the plan, where the tables make it certain.
EntryState entry_state(const SeasonalTable& avk, MarkerRules rules, double albedo, const ValidityPlan& plan, int j,
                       int w, int c) {
  const int g0 = group_index(0, w, c);
  const int g1 = group_index(1, w, c);
  const Known p = node_holds_value(avk, rules, plan.group_usable[static_cast<std::size_t>(g0)], g0, j);
  const Known q = node_holds_value(avk, rules, plan.group_usable[static_cast<std::size_t>(g1)], g1, j);
  if (p == Known::yes && q == Known::yes) {
    // The line; a usable column node where its value is below the limit.
    if (avk.flat(g0, j) && avk.flat(g1, j)) {
      const double value = albedo_value(AlbedoSource::line, albedo, avk.first(g0, j), avk.first(g1, j));
      return value < valid_kernel_limit ? EntryState::line : EntryState::unusable;
    }
    const double bp = avk.bound(g0, j);
    const double bq = avk.bound(g1, j);
    return (std::fabs(albedo) * (bp + bq) + bp) * SeasonalTable::rounding_margin < valid_kernel_limit ? EntryState::line
                                                                                  : EntryState::uncertain;
  }
  if (albedo == tables::albedo_nodes[0]) {
    if (p == Known::no) return EntryState::unusable;
    return p == Known::yes && q == Known::no ? EntryState::lower : EntryState::uncertain;
  }
  if (albedo == tables::albedo_nodes[1]) {
    if (q == Known::no) return EntryState::unusable;
    return q == Known::yes && p == Known::no ? EntryState::upper : EntryState::uncertain;
  }
  return p == Known::no || q == Known::no ? EntryState::unusable : EntryState::uncertain;
}

ValidityPlan build_plan(const SeasonalTable& avk, MarkerRules rules, double albedo,
                        const std::array<bool, n_series_groups>& group_usable) {
  using tables::n_column;
  using tables::n_layers;
  ValidityPlan plan;
  plan.group_usable = group_usable;
  for (int c = 0; c < n_column; ++c)
    for (int w = 0; w < tables::n_wavelength; ++w)
      for (int j = 0; j < n_layers; ++j)
        plan.states[static_cast<std::size_t>(j + n_layers * (w + tables::n_wavelength * c))] =
            entry_state(avk, rules, albedo, plan, j, w, c);
  for (int w = 0; w < tables::n_wavelength; ++w) {
    bool uniform = true;
    for (int c = 0; c < n_column && uniform; ++c)
      for (int j = 0; j < n_layers && uniform; ++j)
        uniform = plan.state(j, w, c) != EntryState::uncertain && plan.state(j, w, c) == plan.state(0, w, c);
    plan.uniform[static_cast<std::size_t>(w)] = uniform;
    const auto wi = static_cast<std::size_t>(w);
    for (int c = 0; c < n_column && uniform; ++c)
      if (certainly_usable(plan.state(0, w, c))) {
        const auto k = static_cast<std::size_t>(plan.n_usable[wi]++);
        plan.usable_nodes[wi][k] = c;
        plan.usable_columns[wi][k] = tables::column_nodes[static_cast<std::size_t>(c)];
      }
  }
  return plan;
}

}  // namespace

ValidityPlans::ValidityPlans(const SeasonNodes& nodes, const SeasonalTable& avk, const RunConstants& run) {
  // Places of the day whose groups hold values alike share their plans.
  std::vector<std::pair<std::array<bool, n_series_groups>, int>> built;
  for (int slot = 0; slot < n_day_slots; ++slot) {
    const numeric::NodeBracket months{slot / 2, (slot + 1) / 2};
    std::array<bool, n_series_groups> usable{};
    for (int g = 0; g < n_series_groups; ++g)
      usable[static_cast<std::size_t>(g)] = seasonally_usable(nodes.marked(g), months);
    // The albedo months that days of this place fall in (albedo mode 1); the others of the slot
    // never meet its plan and take the first one's.
    int first_case = 0;
    int last_case = 0;
    if (run.albedo_mode == 1) {
      const double lowest = tables::month_mid_days[static_cast<std::size_t>(months.lo)];
      const double highest = tables::month_mid_days[static_cast<std::size_t>(months.hi)];
      first_case = site::albedo_month(months.lo == months.hi ? lowest : std::nextafter(lowest, highest));
      last_case = site::albedo_month(months.lo == months.hi ? highest : std::nextafter(highest, lowest));
    }
    for (int albedo_case = first_case; albedo_case <= last_case; ++albedo_case) {
      const auto key = std::make_pair(usable, albedo_case);
      std::size_t i = 0;
      while (i < built.size() && built[i] != key) ++i;
      if (i == built.size()) {
        const double albedo =
            run.albedo_mode == 1 ? run.site_albedo[static_cast<std::size_t>(albedo_case)] : run.fixed_albedo;
        built.push_back(key);
        plans_.push_back(build_plan(avk, run.markers, albedo, usable));
      }
      index_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(albedo_case)] = static_cast<int>(i);
    }
    for (int albedo_case = 0; albedo_case < tables::n_month; ++albedo_case)
      if (albedo_case < first_case || albedo_case > last_case)
        index_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(albedo_case)] =
            index_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(first_case)];
  }
}

}  // namespace o3avk::evaluate
