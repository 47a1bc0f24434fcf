// How the library's loops were built: without the contraction of a product and a sum into a fused
// multiply-add, on which the bit-identity of every variant of a loop rests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "evaluate/layer_loops.hpp"
#include "numeric/interp_bracket.hpp"
#include "random.hpp"
#include "tables/nodes.hpp"

namespace o3avk::evaluate {
namespace {

using numeric::interp_bracket;
using numeric::InterpMode;

// The bit-identity of every variant of a loop rests on the build allowing no contraction of a
// product and a sum into a fused multiply-add: a straight line's value, offset * slope + y1, is
// rounded twice. Inputs where one rounding gives another result show whether the library's
// plain routine and its vector loops (in their widest variant the processor has, where
// contraction would use the FMA instructions) were built so.
TEST(Build, NoFusedMultiplyAdd) {
  std::vector<double> offset, lo, hi, expected;
  testing::Random random(20261221);
  const double width = 1.0;
  while (offset.size() < static_cast<std::size_t>(tables::n_layers)) {
    const double o = random.unit();
    const double y1 = 0.3 + random.unit();
    const double y2 = 0.3 + random.unit();
    const double slope = (y2 - y1) / width;
    volatile double product = o * slope;  // rounded on its own, whatever the build
    const double twice_rounded = product + y1;
    if (std::fma(o, slope, y1) == twice_rounded) continue;
    offset.push_back(o), lo.push_back(y1), hi.push_back(y2), expected.push_back(twice_rounded);
  }
  for (std::size_t j = 0; j < offset.size(); ++j) {
    const double xa[] = {0.0, width};
    const double ya[] = {lo[j], hi[j]};
    double y = 0.0;
    double slope = 0.0;
    interp_bracket(2, InterpMode::linear, offset[j], xa, ya, y, slope);
    ASSERT_EQ(y, expected[j]) << "interp_bracket was built with fused multiply-adds";
  }
  // One offset for every layer in the vector loop: the first one found.
  std::vector<double> out(offset.size());
  evaluate::between_nodes(offset[0], width, lo.data(), hi.data(), out.data());
  for (std::size_t j = 0; j < offset.size(); ++j) {
    volatile double product = offset[0] * ((hi[j] - lo[j]) / width);
    ASSERT_EQ(out[j], product + lo[j]) << "the layer loops were built with fused multiply-adds, layer " << j;
  }
}

}  // namespace
}  // namespace o3avk::evaluate
