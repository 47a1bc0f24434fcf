#pragma once
// What every measurement of a run shares: the wavelength, where the albedo comes from, the
// profile's unit and the run's choices (the rules for what is not data among them).

#include <array>
#include <cstdint>

#include "choices/run_choices.hpp"
#include "tables/nodes.hpp"

namespace o3avk::evaluate {

// Where a measurement's albedo comes from: the site's albedo of its month in the maps, or the
// settings' fixed value.
enum class AlbedoMode : std::uint8_t { maps, fixed };
// The profile's unit: volume mixing ratio (divided by the air density), or number density.
enum class ProfileUnit : std::uint8_t { vmr, number_density };

struct RunConstants {
  double wavelength = 0.0;  // nm, within 440 ... 580
  AlbedoMode albedo_mode = AlbedoMode::maps;
  double fixed_albedo = 0.0;
  std::array<double, tables::n_month> site_albedo{};
  ProfileUnit unit = ProfileUnit::vmr;
  choices::RunChoices choices;
};

}  // namespace o3avk::evaluate
