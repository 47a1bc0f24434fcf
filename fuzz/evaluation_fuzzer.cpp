// The fast evaluation against the straightforward one, on site tables, run constants and
// measurements taken from arbitrary bytes: both must give the same doubles, bit for bit (NaNs
// count as one value), under either set of marker rules.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "evaluate/fast_evaluation.hpp"
#include "evaluate/reference.hpp"
#include "site/site_tables.hpp"
#include "synth.hpp"
#include "tables/band_table.hpp"

namespace {

using namespace o3avk;

// The bytes of an input, read front to back; past the end everything is zero.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byte();
    return v;
  }
  double raw() {
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  double fraction() { return static_cast<double>(u64() >> 11) * 0x1.0p-53; }
  bool more() const { return at < size; }
};

// A value of the kind the tables and settings hold, or one at their edges.
double value(Bytes& in, double low, double high, const double* special, int n_special) {
  const std::uint8_t pick = in.byte();
  if (pick < 128) return low + (high - low) * in.fraction();
  if (pick < 128 + 64) return special[pick % n_special];
  return in.raw();
}

const site::SiteTables& base_tables() {
  static const site::SiteTables tables = synth::site_tables(
      [](int j, int a, int w, int m, int c) {
        return 0.3 + 0.9 * std::sin(0.05 * j + 0.3 * a + 0.1 * w) + 0.05 * std::cos(0.5 * m + c);
      },
      [](int j, int, int w, int m, int c) { return 1e12 * (2 + std::sin(0.1 * j + 0.2 * m + 0.01 * c * w)); });
  return tables;
}

bool same_bits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  evaluate::RunConstants run;
  const std::uint8_t flags = in.byte();
  run.choices.markers = flags & 1 ? site::MarkerRules::legacy : site::MarkerRules::mended;
  run.albedo_mode = flags & 2 ? evaluate::AlbedoMode::fixed : evaluate::AlbedoMode::maps;
  run.unit = flags & 4 ? evaluate::ProfileUnit::number_density : evaluate::ProfileUnit::vmr;
  const double wavelengths[] = {440, 475, 510, 545, 580};
  run.wavelength = 440 + 140 * in.fraction();
  if (flags & 8) run.wavelength = wavelengths[in.byte() % 5];
  const double albedos[] = {0.0, 1.0, 0.5, -0.3, 1.7};
  run.fixed_albedo = value(in, 0.0, 1.0, albedos, 5);
  for (double& a : run.site_albedo) a = value(in, 0.0, 1.0, albedos, 5);

  site::SiteTables t = base_tables();
  // Marked nodes: a node, then how many months from its own on.
  for (int n = in.byte() % 24; n > 0; --n) {
    const std::size_t node = (in.byte() << 8 | in.byte()) % tables::n_nodes;
    const int months = 1 + in.byte() % 12;
    for (int k = 0; k < months; ++k) {
      const std::size_t marked =
          (node + static_cast<std::size_t>(k) * tables::n_albedo * tables::n_wavelength) % tables::n_nodes;
      t.mark_node(marked);
    }
  }
  // Marked cells: a cell, then how many months from its own on.
  for (int n = in.byte() % 24; n > 0; --n) {
    const std::size_t cell = (in.byte() << 8 | in.byte()) % tables::n_table_values;
    const int months = 1 + in.byte() % 12;
    for (int k = 0; k < months; ++k) {
      const std::size_t marked =
          (cell + static_cast<std::size_t>(k) * tables::n_layers * tables::n_albedo * tables::n_wavelength) %
          tables::n_table_values;
      t.mark_cell(marked);
    }
  }
  // Single values anywhere in either table, whole series (all months of one layer) set to one
  // value, or a node's layers overwritten.
  const double specials[] = {996.9, 997.0, 999.0, -90000.0, 0.0, 1e34, -1e34, INFINITY, -INFINITY, NAN};
  for (int n = in.byte(); n > 0 && in.more(); --n) {
    const std::uint8_t what = in.byte();
    std::vector<double>& table = what & 1 ? t.avk : t.prof;
    const std::size_t i = static_cast<std::size_t>(in.u64() % tables::n_table_values);
    const double v = value(in, -1.0, 3.0, specials, 10);
    if (what & 2) {
      const std::size_t first = i % (tables::n_layers * tables::n_albedo * tables::n_wavelength) +
                                i / (tables::n_layers * tables::n_albedo * tables::n_wavelength * tables::n_month) *
                                    (tables::n_layers * tables::n_albedo * tables::n_wavelength * tables::n_month);
      for (int m = 0; m < tables::n_month; ++m)
        table[first + static_cast<std::size_t>(m) * tables::n_layers * tables::n_albedo * tables::n_wavelength] =
            what & 4 ? v : v + 0.01 * m;
    } else {
      table[i] = v;
    }
  }

  const evaluate::FastEvaluator fast(t, run);
  const double days[] = {15, 46, 181, 349, -3, 400, NAN, INFINITY};
  const double columns[] = {125, 175, 300, 575, 124.9, 575.1, NAN};
  for (int k = 0; k < 4; ++k) {
    const double day = value(in, 1.0, 365.0, days, 8);
    const double column = value(in, 125.0, 575.0, columns, 7);
    evaluate::Record expected;
    evaluate::Record got;
    evaluate::evaluate_reference(t, run, day, column, expected);
    fast.evaluate(day, column, got);
    for (int j = 0; j < tables::n_layers; ++j)
      if (!same_bits(got.avk[j], expected.avk[j]) || !same_bits(got.prof[j], expected.prof[j])) std::abort();
    if (!in.more()) break;
  }
  return 0;
}
