// The tool as a process at a mid-latitude site and at polar sites whose tables have polar-night
// rows: frozen, reviewed records under both marker rules, and kernels that make physical sense.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "random.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The 60 layer values of each record of an output file.
std::vector<std::vector<double>> layer_values(const std::string& file) {
  std::vector<std::vector<double>> records;
  std::size_t pos = 0;
  for (int header = 0; header < 5; ++header) pos = file.find("\r\n", pos) + 2;
  while (pos < file.size()) {
    std::vector<double> values;
    for (int j = 0; j < 60; ++j) values.push_back(std::strtod(file.substr(pos + 47 + 11 * j, 10).c_str(), nullptr));
    records.push_back(values);
    pos = file.find("\r\n", pos) + 2;
  }
  return records;
}

// A few records of realistic runs, checked in once after review: kernels between 0 and about
// 1.5 near the ground and in the stratosphere, profiles whose layers add up to the measured
// column, and at the polar site the polar night as -.9000E+05. A changed byte is a changed
// result: review the new files (left beside the test's build) before replacing these.
TEST(FrozenRecords, MidLatitudeAndPolarSiteUnderBothRules) {
  const std::string list =
      "2013 15.5 300\n2013 100.25 350.5\n2014 181 280\n2014 250.75 420\n2015 330 250\n2015 355 300\n";
  const struct {
    const char* name;
    double lat, lon;
    int unit;
    const char* args;
  } cases[] = {
      {"mid_latitude", 45.5, 7.25, 0, ""},
      {"polar", 78.9, 11.9, 1, ""},
      {"polar_legacy", 78.9, 11.9, 1, "--legacy-markers"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    synth::Options o;
    o.latitude = c.lat;
    o.longitude = c.lon;
    o.unit_option = c.unit;
    testing::write_site_inputs(dir.path(), o, list);
    const auto run = testing::run_in(dir.path(), O3AVK_BINARY, c.args);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    for (const char* output : {"avk", "prof"}) {
      const std::string produced = read_file(dir / (std::string("o3_") + output + "_output.dat"));
      const std::string frozen_name = std::string(c.name) + "_" + output + ".dat";
      const std::string frozen = read_file(std::filesystem::path(O3AVK_FIXTURES) / frozen_name);
      if (produced != frozen) write_file(frozen_name, produced);
      EXPECT_FALSE(frozen.empty()) << frozen_name << " is missing";
      EXPECT_EQ(produced, frozen) << c.name << ": the new " << frozen_name << " is in "
                                  << std::filesystem::current_path().string();
    }
  }
}

// Sites whose lower band misses the polar-night months: 78.9 N (band 17 misses December and
// January) and 77.85 S (band 2, the upper band there, misses June and July).
TEST(PolarSites, KernelsArePlausibleAndPolarNightHasNoValue) {
  const struct {
    double lat, lon;
    std::vector<double> polar_night;  // days next to a month without data
  } sites[] = {{78.9, 11.9, {1, 10, 20, 330, 340, 365}}, {-77.85, -193.3, {170, 180, 190, 200}}};
  for (const auto& site : sites) {
    std::string list;
    for (int k = 0; k < 73; ++k)
      list += "2020 " + std::to_string(1 + 5 * k) + ".5 " + std::to_string(150 + 5 * k) + "\n";
    for (double day : site.polar_night) list += "2021 " + std::to_string(day) + " 320\n";
    for (const std::string rules : {"-v", "--legacy-markers"}) {
      TempDir dir;
      synth::Options o;
      o.latitude = site.lat;
      o.longitude = site.lon;  // -193.3 is 166.7 E
      o.unit_option = 1;
      testing::write_site_inputs(dir.path(), o, list);
      const auto run = testing::run_in(dir.path(), O3AVK_BINARY, rules);
      ASSERT_EQ(run.status, 0) << run.err;
      const auto kernels = layer_values(read_file(dir / "o3_avk_output.dat"));
      const auto profiles = layer_values(read_file(dir / "o3_prof_output.dat"));
      ASSERT_EQ(kernels.size(), 73 + site.polar_night.size());
      int implausible = 0;
      int with_values = 0;
      for (const auto& record : kernels) {
        if (record[30] != -90000.0) ++with_values;
        for (double v : record)
          if (v != -90000.0 && !(v >= -1.0 && v <= 3.0)) ++implausible;
      }
      if (rules == "--legacy-markers") {
        // The legacy rules interpolate the markers as numbers: the faults the mended rules remove.
        EXPECT_GT(implausible, 0) << site.lat;
        continue;
      }
      EXPECT_EQ(implausible, 0) << site.lat;
      EXPECT_GT(with_values, 40) << site.lat;
      // The summary counts the records without a value in any layer, polar night among them.
      const auto none = std::count_if(kernels.begin(), kernels.end(), [](const std::vector<double>& record) {
        return std::count(record.begin(), record.end(), -90000.0) == 60;
      });
      EXPECT_NE(run.err.find(std::to_string(none) + " without a value in any layer: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(" on days without table data (polar night)"), std::string::npos) << run.err;
      for (std::size_t k = 73; k < kernels.size(); ++k)
        for (int j = 0; j < 60; ++j) {
          ASSERT_EQ(kernels[k][static_cast<std::size_t>(j)], -90000.0) << site.lat << ", polar-night record " << k;
          ASSERT_EQ(profiles[k][static_cast<std::size_t>(j)], -90000.0) << site.lat << ", polar-night record " << k;
        }
    }
  }
}

// A kernel value of 997 or more, or one that is not finite, is the tables' "no kernel in this
// cell". Twenty such cells in ordinary rows of each kernel table of a 45.5 N site: whatever they
// hold, the outputs are the same bytes, and no kernel written as data lies outside -1 ... 3. The
// legacy rules interpolate the cells as numbers, and write such kernels.
TEST(MarkedCells, WhatNoDataHoldsNeverDecidesTheOutputs) {
  std::string list;
  testing::Random random(45);
  for (int k = 0; k < 400; ++k)
    list += "2020 " + std::to_string(1 + static_cast<int>(random.below(365))) + ".5 " +
            std::to_string(150 + static_cast<int>(random.below(400))) + "\n";
  // (line, field) of each cell: rows only, not block headers; fields 1 ... 60 are the layers.
  std::vector<std::pair<std::size_t, std::size_t>> cells[2];
  for (auto& table : cells)
    for (int n = 0; n < 20; ++n) {
      const std::size_t block = random.below(120);
      table.emplace_back(block * 11 + 1 + random.below(10), 1 + random.below(60));
    }
  auto run_with = [&](const std::string& filler, const char* args) {
    TempDir dir;
    synth::Options o;
    o.latitude = 45.5;
    o.longitude = 7.25;
    testing::write_site_inputs(dir.path(), o, list);
    for (int t = 0; t < 2; ++t) {
      const std::filesystem::path table = dir / (t == 0 ? "o3_avk_lat_14.dat" : "o3_avk_lat_15.dat");
      std::vector<std::string> lines;
      std::istringstream in(read_file(table));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      for (const auto& [line, field] : cells[t]) {
        std::istringstream fields(lines[line]);
        std::vector<std::string> numbers{std::istream_iterator<std::string>(fields), {}};
        numbers.at(field) = filler;
        lines[line].clear();
        for (const std::string& number : numbers) lines[line] += number + " ";
      }
      std::string text;
      for (const std::string& line : lines) text += line + "\n";
      write_file(table, text);
    }
    const auto run = testing::run_in(dir.path(), O3AVK_BINARY, args);
    EXPECT_EQ(run.status, 0) << filler << ": " << run.err;
    return std::pair{read_file(dir / "o3_avk_output.dat"), read_file(dir / "o3_prof_output.dat")};
  };
  auto implausible = [](const std::string& file) {
    int n = 0;
    for (const auto& record : layer_values(file))
      for (double v : record) n += v != -90000.0 && !(v >= -1.0 && v <= 3.0);
    return n;
  };
  const auto as_997 = run_with("997", "");
  EXPECT_EQ(implausible(as_997.first), 0);
  for (const char* filler : {"999", "5000", "1e308", "0.2304+304", "NaN", "-Inf"}) {
    const auto outputs = run_with(filler, "");
    EXPECT_TRUE(outputs.first == as_997.first) << filler << ": the kernel output differs from 997's";
    EXPECT_TRUE(outputs.second == as_997.second) << filler << ": the profile output differs from 997's";
  }
  EXPECT_GT(implausible(run_with("997", "--legacy-markers").first), 100);
}

}  // namespace
}  // namespace o3avk
