// Measurements evaluated from arrays: the straightforward evaluation's values, NaN where it
// gives the marker, on any number of threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "evaluate/reference.hpp"
#include "input/measurement_list.hpp"
#include "input/run_inputs.hpp"
#include "run/array_evaluation.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk::run {
namespace {

// Compares bit patterns because == would accept 0.0 for -0.0 and would reject a NaN compared with
// itself.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ArrayEvaluation, IsTheStraightforwardEvaluationOnAnyThreads) {
  struct Case {
    const char* name;
    double latitude;
    site::MarkerRules markers;
    int unit;
  };
  // Together the cases use both marker rules and two unit options, at a middle and a high
  // latitude.
  const Case cases[] = {
      {"mid-latitude, vmr", 45.5, site::MarkerRules::mended, 0},
      {"polar night, number density", 78.9, site::MarkerRules::mended, 1},
      {"polar, legacy markers", 78.9, site::MarkerRules::legacy, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    synth::Options o;
    o.latitude = c.latitude;
    o.unit_option = c.unit;
    // The measurement list is empty because the measurements are passed as arrays further down.
    testing::write_site_inputs(dir.path(), o, "");
    input::ReadOptions options;
    options.directory = dir.path();
    options.choices.markers = c.markers;
    const input::SiteInputs site = input::read_site_inputs(input::read_run_settings(dir.path()), options);
    const evaluate::FastEvaluator fast(site.site_tables, site.constants);

    std::vector<double> year, day, column;
    // For k = 10 this gives year 2020, day 1 + 5 + 0.5 = 6.5 and column 100 + 130 = 230. Since 37
    // and 365 share no factor, any 365 consecutive k cover each whole day once, in scattered
    // order.
    for (int k = 0; k < 3000; ++k) {
      year.push_back(2019 + k % 3);
      day.push_back(1 + (k * 37) % 365 + 0.25 * (k % 4));
      column.push_back(100 + (k * 13) % 520);
    }
    // Index 7 is also where the sampled comparison below starts; move one and the other must
    // follow.
    day[7] = std::nan("");  // no value in any layer
    const std::size_t n = day.size();
    struct Arrays {
      std::vector<double> avk, prof, albedo, datetime;
    };
    auto evaluated = [&](unsigned threads) {
      Arrays a{std::vector<double>(n * tables::n_layers), std::vector<double>(n * tables::n_layers),
               std::vector<double>(n), std::vector<double>(n)};
      auto variable = [&](product::ProductValue value) {
        return &product::product_variable(site.constants.unit, value);
      };
      // The profile variable requested has to match the unit the site was read with, which the
      // case sets through unit_option.
      const product::ProductValue profile = site.constants.unit == evaluate::ProfileUnit::vmr
                                                ? product::ProductValue::prof_vmr
                                                : product::ProductValue::prof_nd;
      // The columns hold raw pointers into the vectors of a, so those must have their full size
      // beforehand and must not be resized before evaluate_arrays returns.
      ProductArrays out;
      out.columns = {{variable(product::ProductValue::avk), a.avk.data()},
                     {variable(profile), a.prof.data()},
                     {variable(product::ProductValue::albedo), a.albedo.data()},
                     {variable(product::ProductValue::datetime), a.datetime.data()}};
      evaluate_arrays(fast, site.constants, {year.data(), day.data(), column.data(), n}, out, threads);
      return a;
    };
    const Arrays one = evaluated(1);
    // Every measurement the same on several threads; the straightforward evaluation's values on a
    // sample of them (it takes a millisecond a measurement), the day without a number among them.
    const Arrays seven = evaluated(7);
    // NaN entries must match between the two runs as well, down to their bits.
    for (std::size_t i = 0; i < n * tables::n_layers; ++i) {
      ASSERT_TRUE(same_bits(one.avk[i], seven.avk[i])) << i;
      ASSERT_TRUE(same_bits(one.prof[i], seven.prof[i])) << i;
    }
    std::size_t missing = 0;
    // Visits 7, 17, ... 2997, which is 300 of the 3000 measurements.
    for (std::size_t i = 7; i < n; i += 10) {
      evaluate::Record r;
      evaluate::evaluate_reference(site.site_tables, site.constants, day[i], column[i], r);
      for (std::size_t j = 0; j < static_cast<std::size_t>(tables::n_layers); ++j) {
        // Layers of one measurement lie next to each other: layer j of measurement i is at i *
        // n_layers + j.
        const double k = one.avk[i * tables::n_layers + j], p = one.prof[i * tables::n_layers + j];
        if (r.avk[j] == evaluate::missing_result) {
          ++missing;
          ASSERT_TRUE(std::isnan(k)) << i << " " << j;
        } else {
          ASSERT_TRUE(same_bits(k, r.avk[j])) << i << " " << j;
        }
        // The profile is checked against its own marker, independently of the kernel value in the
        // same layer.
        if (r.prof[j] == evaluate::missing_result)
          ASSERT_TRUE(std::isnan(p)) << i << " " << j;
        else
          ASSERT_TRUE(same_bits(p, r.prof[j])) << i << " " << j;
      }
      ASSERT_TRUE(same_bits(one.albedo[i], evaluate::albedo_in_use(site.constants, evaluate::reduce_day(day[i])))) << i;
      ASSERT_TRUE(same_bits(one.datetime[i], input::datetime_of(year[i], day[i]))) << i;
    }
    // The day without a number alone supplies n_layers markers, so a lower count would mean the
    // NaN branch had not been exercised as intended.
    EXPECT_GE(missing, static_cast<std::size_t>(tables::n_layers));
  }
}

}  // namespace
}  // namespace o3avk::run
