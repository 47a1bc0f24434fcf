#pragma once
// What an evaluation writes for one measurement: the kernel and the profile at every layer.

#include <array>

#include "tables/nodes.hpp"

namespace o3avk::evaluate {

using Layers = std::array<double, tables::n_layers>;

struct Record {
  Layers avk{};
  Layers prof{};     // in the run's unit
  Layers prof_nd{};  // molecules per cm3: the profile before the unit stage
};

}  // namespace o3avk::evaluate
