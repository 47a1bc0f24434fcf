#pragma once
// Which column nodes a measurement may use, decided once per run wherever the tables make it
// certain. A plan holds, for one place of the day among the months (which series hold values
// then) and one albedo, the state of every entry (j, w, c) of the albedo stage.

#include <array>
#include <cstdint>
#include <vector>

#include "evaluate/seasonal_table.hpp"
#include "evaluate/stages.hpp"

namespace o3avk::evaluate {

// An entry's state on every day of a plan: the albedo stage's source of a usable column node
// (none: not a usable column node), or uncertain: decided from each measurement's own values.
enum class EntryState : std::uint8_t {
  unusable = static_cast<std::uint8_t>(AlbedoSource::none),
  line = static_cast<std::uint8_t>(AlbedoSource::line),
  lower = static_cast<std::uint8_t>(AlbedoSource::lower),
  upper = static_cast<std::uint8_t>(AlbedoSource::upper),
  uncertain,
};
inline AlbedoSource source_of(EntryState state) { return static_cast<AlbedoSource>(state); }
inline bool certainly_usable(EntryState state) {
  return state != EntryState::unusable && state != EntryState::uncertain;
}

struct ValidityPlan {
  // Bit j of a group's entry: series (group, j) holds values on the plan's days.
  std::array<std::uint64_t, n_series_groups> usable_layers{};
  std::array<EntryState, tables::n_layers * tables::n_wavelength * tables::n_column> states{};
  // Wavelength nodes at which the layers have the same certain state at each column node (the
  // base state), but for a few exceptions, which are decided layer by layer.
  std::array<bool, tables::n_wavelength> uniform{};
  std::array<std::array<EntryState, tables::n_column>, tables::n_wavelength> base{};
  std::array<std::uint64_t, tables::n_wavelength> exceptions{};  // bit j: layer j
  // At such a wavelength node w, the column nodes that are usable in the base state, in order,
  // and their columns.
  std::array<int, tables::n_wavelength> n_usable{};
  std::array<std::array<int, tables::n_column>, tables::n_wavelength> usable_nodes{};
  std::array<std::array<double, tables::n_column>, tables::n_wavelength> usable_columns{};
  // At a wavelength node next to the run's wavelength, no entry is usable on the plan's days,
  // whatever the column: the tables hold no data then (polar night).
  bool no_data_near_wavelength = false;

  bool usable(int group, int j) const { return (usable_layers[static_cast<std::size_t>(group)] >> j) & 1u; }
  EntryState state(int j, int w, int c) const {
    return states[static_cast<std::size_t>(j + tables::n_layers * (w + tables::n_wavelength * c))];
  }
};

class ValidityPlans {
 public:
  // One plan for each place of the day and albedo case that a measurement can meet.
  ValidityPlans(const SeasonNodes& nodes, const SeasonalTable& avk, const RunConstants& run);

  // The plan of a day with these months around it and this albedo case (albedo_case).
  const ValidityPlan& plan(numeric::NodeBracket months, int albedo_case) const {
    const int slot = months.lo + months.hi;
    return plans_[static_cast<std::size_t>(
        index_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(albedo_case)])];
  }

 private:
  std::vector<ValidityPlan> plans_;
  std::array<std::array<int, tables::n_month>, n_day_slots> index_{};
};

}  // namespace o3avk::evaluate
