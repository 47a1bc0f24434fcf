#include "evaluate/validity_plan.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace o3avk::evaluate {

namespace {

enum class Known { no, yes, unknown };

// Whether the kernel of series (g, j) holds a value below the validity limit on every day of the
// plan: what albedo_source hands albedo_rule as the node's validity, whatever the rules.
Known node_holds_value(const SeasonalTable& avk, bool usable, int g, int j) {
  if (!usable) return Known::no;
  if (avk.flat(g, j)) return avk.first(g, j) < valid_kernel_limit ? Known::yes : Known::no;
  return avk.bound(g, j) < valid_kernel_limit ? Known::yes : Known::unknown;
}

// The state that the albedo stage's rule (albedo_rule) and the column stage's validity test give
// an entry on every day of the plan, where the tables make it certain: the rule's outcome where it
// is the same whatever the nodes whose value is not known hold, and for the line, a bound of the
// result below the validity limit.
EntryState entry_state(const SeasonalTable& avk, site::MarkerRules rules, double albedo, const ValidityPlan& plan,
                       int j, int w, int c) {
  const int g0 = group_index(0, w, c);
  const int g1 = group_index(1, w, c);
  const Known p = node_holds_value(avk, plan.usable(g0, j), g0, j);
  const Known q = node_holds_value(avk, plan.usable(g1, j), g1, j);
  auto cases = [](Known k) {
    return k == Known::unknown ? std::array{false, true} : std::array{k == Known::yes, k == Known::yes};
  };
  const AlbedoSource source = albedo_rule(rules, albedo, cases(p)[0], cases(q)[0]);
  for (bool p_valid : cases(p))
    for (bool q_valid : cases(q))
      if (albedo_rule(rules, albedo, p_valid, q_valid) != source) return EntryState::uncertain;
  switch (source) {
    case AlbedoSource::none: return EntryState::unusable;
    case AlbedoSource::lower: return EntryState::lower;  // node 0's own kernel, which holds a value below the limit
    case AlbedoSource::upper: return EntryState::upper;
    case AlbedoSource::line: break;
  }
  // The line; a usable column node where its value is below the limit (the legacy rules take
  // every kernel, whatever the limit says, only where it is below it as well).
  if (avk.flat(g0, j) && avk.flat(g1, j)) {
    const double value = albedo_value(AlbedoSource::line, albedo, avk.first(g0, j), avk.first(g1, j));
    return value < valid_kernel_limit ? EntryState::line : EntryState::unusable;
  }
  const double bp = avk.bound(g0, j);
  const double bq = avk.bound(g1, j);
  return (std::fabs(albedo) * (bp + bq) + bp) * SeasonalTable::rounding_margin < valid_kernel_limit
             ? EntryState::line
             : EntryState::uncertain;
}

ValidityPlan build_plan(const SeasonalTable& avk, site::MarkerRules rules, double albedo,
                        const std::array<std::uint64_t, n_series_groups>& usable_layers, numeric::NodeBracket around) {
  using tables::n_column;
  using tables::n_layers;
  ValidityPlan plan;
  plan.usable_layers = usable_layers;
  for (int c = 0; c < n_column; ++c)
    for (int w = 0; w < tables::n_wavelength; ++w)
      for (int j = 0; j < n_layers; ++j)
        plan.states[static_cast<std::size_t>(j + n_layers * (w + tables::n_wavelength * c))] =
            entry_state(avk, rules, albedo, plan, j, w, c);
  // The layers whose states differ from the base state are evaluated one by one, beside the
  // others' vector loops: worth it while they are few.
  constexpr int most_exceptions = 16;
  for (int w = 0; w < tables::n_wavelength; ++w) {
    const auto wi = static_cast<std::size_t>(w);
    bool uniform = true;
    for (int c = 0; c < n_column && uniform; ++c) {
      // The base state: the certain state most layers have, the first of equals.
      std::array<int, static_cast<std::size_t>(EntryState::uncertain)> count{};
      for (int j = 0; j < n_layers; ++j)
        if (const EntryState state = plan.state(j, w, c); state != EntryState::uncertain)
          ++count[static_cast<std::size_t>(state)];
      const auto most = std::max_element(count.begin(), count.end());
      uniform = *most > 0;
      plan.base[wi][static_cast<std::size_t>(c)] = static_cast<EntryState>(most - count.begin());
    }
    std::uint64_t exceptions = 0;
    for (int c = 0; c < n_column && uniform; ++c)
      for (int j = 0; j < n_layers; ++j)
        if (plan.state(j, w, c) != plan.base[wi][static_cast<std::size_t>(c)]) exceptions |= std::uint64_t{1} << j;
    uniform = uniform && std::popcount(exceptions) <= most_exceptions;
    plan.uniform[wi] = uniform;
    plan.exceptions[wi] = uniform ? exceptions : 0;
    for (int c = 0; c < n_column && uniform; ++c)
      if (certainly_usable(plan.base[wi][static_cast<std::size_t>(c)])) {
        const auto k = static_cast<std::size_t>(plan.n_usable[wi]++);
        plan.usable_nodes[wi][k] = c;
        plan.usable_columns[wi][k] = tables::column_nodes[static_cast<std::size_t>(c)];
      }
  }
  for (int w : {around.lo, around.hi}) {
    bool none = true;
    for (int c = 0; c < n_column && none; ++c)
      for (int j = 0; j < n_layers && none; ++j) none = plan.state(j, w, c) == EntryState::unusable;
    plan.no_data_near_wavelength = plan.no_data_near_wavelength || none;
  }
  return plan;
}

}  // namespace

ValidityPlans::ValidityPlans(const SeasonNodes& nodes, const SeasonalTable& avk, const RunConstants& run) {
  // Places of the day whose series hold values alike share their plans.
  std::vector<std::pair<std::array<std::uint64_t, n_series_groups>, int>> built;
  for (int slot = 0; slot < n_day_slots; ++slot) {
    const numeric::NodeBracket months{slot / 2, (slot + 1) / 2};
    std::array<std::uint64_t, n_series_groups> usable{};
    for (int g = 0; g < n_series_groups; ++g)
      for (int j = 0; j < tables::n_layers; ++j)
        if (seasonally_usable(nodes.marked(g, j), months)) usable[static_cast<std::size_t>(g)] |= std::uint64_t{1} << j;
    // The albedo cases that days of this place fall in (with the maps, their months); the others
    // of the slot never meet its plan and take the first one's.
    const double lowest = tables::month_mid_days[static_cast<std::size_t>(months.lo)];
    const double highest = tables::month_mid_days[static_cast<std::size_t>(months.hi)];
    const int first_case = albedo_case(run, months.lo == months.hi ? lowest : std::nextafter(lowest, highest));
    const int last_case = albedo_case(run, months.lo == months.hi ? highest : std::nextafter(highest, lowest));
    for (int which = first_case; which <= last_case; ++which) {
      const auto key = std::make_pair(usable, which);
      std::size_t i = 0;
      while (i < built.size() && built[i] != key) ++i;
      if (i == built.size()) {
        built.push_back(key);
        plans_.push_back(
            build_plan(avk, run.choices.markers, case_albedo(run, which), usable, wavelength_bracket(run.wavelength)));
      }
      index_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(which)] = static_cast<int>(i);
    }
    for (int which = 0; which < tables::n_month; ++which)
      if (which < first_case || which > last_case)
        index_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(which)] =
            index_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(first_case)];
  }
}

}  // namespace o3avk::evaluate
