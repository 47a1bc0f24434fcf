// Correlative files of many layouts, with gaps (missing layers and levels, a limb sounder's
// lowest altitude, a model's ground above the station's), partial columns as given and mixing
// ratios on pressure bounds, read and smoothed against the values that
// tests/support/comparison_reference.py works out for them on its own, in exact arithmetic, and
// wrote to tests/fixtures/comparison_layouts.txt together with the files as CDL text. Each file
// is made by ncgen in the classic format and again as netCDF-4.

#include <gtest/gtest.h>

#if O3AVK_HAVE_HARP && O3AVK_HAVE_NETCDF

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "compare/correlative.hpp"
#include "compare/smoothing.hpp"
#include "compare/station.hpp"
#include "files/errors.hpp"
#include "fixture_table.hpp"
#include "support.hpp"

namespace o3avk {
namespace {

using compare::layers;

struct Expected {
  std::size_t index = 0;  // in the file
  std::string record;
  double smoothed = 0.0, unsmoothed = 0.0;
  int apriori_layers = 0;
  double bottom = 0.0, top = 0.0;
};

struct Layout {
  std::string where, name, file;
  double smoothed_tolerance = 0.0, unsmoothed_tolerance = 0.0, altitude_tolerance = 0.0;  // relative; km
  bool refused = false;
  std::vector<std::string> fragments;  // of the message, where refused
  std::size_t read = 0, dropped = 0;
  std::vector<Expected> samples;
  std::string cdl;
};

struct Reference {
  std::map<std::string, compare::StationRecord> records;
  std::vector<Layout> layouts;
};

testing::FixtureRow split(const std::string& where, const std::string& line) {
  testing::FixtureRow row{where, {}};
  std::size_t from = 0;
  for (std::size_t bar; (bar = line.find(" | ", from)) != std::string::npos; from = bar + 3)
    row.fields.push_back(line.substr(from, bar - from));
  row.fields.push_back(line.substr(from));
  return row;
}

// The fixture's records and layouts; a line that is not what its header says throws
// std::runtime_error naming the line.
Reference read_reference() {
  const std::string path = std::string(O3AVK_FIXTURES) + "/comparison_layouts.txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read (tests/support/comparison_reference.py writes it)");
  Reference ref;
  int number = 0;
  auto fail = [](const testing::FixtureRow& row, const std::string& what) {
    throw std::runtime_error(row.where + ": " + what);
  };
  auto fields = [&](const testing::FixtureRow& row, std::size_t n) {
    if (row.fields.size() != n) fail(row, "expected " + std::to_string(n) + " fields separated by ' | '");
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const testing::FixtureRow row = split(path + ", line " + std::to_string(number), line);
    const std::string& kind = row.fields[0];
    if (kind == "record") {
      fields(row, 6);
      compare::StationRecord r;
      r.ground = row.number(2);
      const std::vector<double> edges = row.numbers(3), avk = row.numbers(4), apriori = row.numbers(5);
      if (edges.size() != layers + 1 || avk.size() != layers || apriori.size() != layers)
        fail(row, "expected 61 edges, 60 kernel values and 60 a priori columns");
      std::copy(edges.begin(), edges.end(), r.edges.begin());
      std::copy(avk.begin(), avk.end(), r.avk.begin());
      std::copy(apriori.begin(), apriori.end(), r.apriori.begin());
      ref.records[row.fields[1]] = r;
    } else if (kind == "case") {
      fields(row, 6);
      Layout c;
      c.where = row.where;
      c.name = row.fields[1];
      c.file = row.fields[2];
      c.smoothed_tolerance = row.number(3);
      c.unsmoothed_tolerance = row.number(4);
      c.altitude_tolerance = row.number(5);
      ref.layouts.push_back(c);
    } else if (ref.layouts.empty()) {
      fail(row, "expected a record or a case");
    } else if (kind == "refused") {
      ref.layouts.back().refused = true;
      ref.layouts.back().fragments.assign(row.fields.begin() + 1, row.fields.end());
    } else if (kind == "samples") {
      fields(row, 3);
      ref.layouts.back().read = static_cast<std::size_t>(row.integer(1));
      ref.layouts.back().dropped = static_cast<std::size_t>(row.integer(2));
    } else if (kind == "sample") {
      fields(row, 8);
      if (ref.records.count(row.fields[2]) == 0) fail(row, "names no record of the file");
      ref.layouts.back().samples.push_back({static_cast<std::size_t>(row.integer(1)), row.fields[2], row.number(3),
                                            row.number(4), row.integer(5), row.number(6), row.number(7)});
    } else if (kind == "cdl") {
      std::string& cdl = ref.layouts.back().cdl;
      for (std::string text; std::getline(in, text) && text != "end";) {
        ++number;
        cdl += text + "\n";
      }
      ++number;
    } else {
      fail(row, "expected record, case, samples, sample, refused or cdl, found '" + kind + "'");
    }
  }
  if (ref.records.empty() || ref.layouts.empty()) throw std::runtime_error(path + ": holds no record or no case");
  return ref;
}

double relative(double found, double expected) { return std::fabs(found / expected - 1.0); }

// Each layout made by ncgen as `kind` ("64-bit-offset" or "netCDF-4"), read and smoothed on each
// record. One line a layout says how far it is from the reference.
void check_layouts(const std::string& kind) {
  const Reference ref = read_reference();
  testing::TempDir dir;
  for (const Layout& c : ref.layouts) {
    SCOPED_TRACE(c.name + " (" + c.file + ", " + kind + "; " + c.where + ")");
    const std::string stem = c.file.substr(0, c.file.rfind('.'));
    testing::write_file(dir / (stem + ".cdl"), c.cdl);
    const auto made = testing::run_in(dir.path(), "ncgen", "-k " + kind + " -o " + c.file + " " + stem + ".cdl");
    ASSERT_EQ(made.status, 0) << made.err;
    compare::CorrelativeFile file;
    try {
      file = compare::read_correlative((dir / c.file).string(), c.file, "");
    } catch (const IoError& e) {
      const std::string message = e.what();
      std::printf("%s, %s: refused: %s\n", c.name.c_str(), kind.c_str(), message.c_str());
      if (!c.refused) {
        ADD_FAILURE() << "refused: " << message;
        continue;
      }
      for (const std::string& fragment : c.fragments)
        EXPECT_NE(message.find(fragment), std::string::npos) << "'" << fragment << "' not in: " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      continue;
    }
    if (c.refused) {
      ADD_FAILURE() << "read (" << file.samples.size() << " samples), not refused";
      std::printf("%s, %s: read, not refused\n", c.name.c_str(), kind.c_str());
      continue;
    }
    EXPECT_EQ(file.samples.size(), c.read);
    EXPECT_EQ(file.without_profile, c.dropped);
    double worst_smoothed = 0.0, worst_unsmoothed = 0.0, worst_altitude = 0.0;
    int layers_off = 0;
    for (const Expected& e : c.samples) {
      SCOPED_TRACE("sample " + std::to_string(e.index) + ", " + e.record);
      const auto s = std::find_if(file.samples.begin(), file.samples.end(),
                                  [&](const compare::Sample& sample) { return sample.index == e.index; });
      if (s == file.samples.end()) {
        ADD_FAILURE() << "the sample is not read";
        continue;
      }
      const compare::Smoothing got = compare::smooth(ref.records.at(e.record), s->profile);
      EXPECT_NEAR(got.smoothed, e.smoothed, c.smoothed_tolerance * e.smoothed)
          << "relative " << relative(got.smoothed, e.smoothed);
      EXPECT_NEAR(got.unsmoothed, e.unsmoothed, c.unsmoothed_tolerance * e.unsmoothed)
          << "relative " << relative(got.unsmoothed, e.unsmoothed);
      EXPECT_EQ(got.apriori_layers, e.apriori_layers);
      EXPECT_NEAR(got.bottom, e.bottom, c.altitude_tolerance);
      EXPECT_NEAR(got.top, e.top, c.altitude_tolerance);
      worst_smoothed = std::max(worst_smoothed, relative(got.smoothed, e.smoothed));
      worst_unsmoothed = std::max(worst_unsmoothed, relative(got.unsmoothed, e.unsmoothed));
      worst_altitude = std::max({worst_altitude, std::fabs(got.bottom - e.bottom), std::fabs(got.top - e.top)});
      layers_off = std::max(layers_off, std::abs(got.apriori_layers - e.apriori_layers));
    }
    std::printf(
        "%s, %s: %zu samples (%zu expected), %zu dropped (%zu); smoothed within %.1e, unsmoothed within %.1e "
        "(relative), bottom and top within %.1e km, a priori layers within %d\n",
        c.name.c_str(), kind.c_str(), file.samples.size(), c.read, file.without_profile, c.dropped, worst_smoothed,
        worst_unsmoothed, worst_altitude, layers_off);
  }
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Files of one layout read together, as o3avk-compare reads an archive, give each file's samples
// as it gives them alone, bit for bit, and each refused file its own message: every layout three
// times over, then all of them one after the other (each copy of a layout besides its own).
TEST(ComparisonLayouts, ReadTogetherAsAlone) {
  if (!testing::have("ncgen")) GTEST_SKIP() << "ncgen is not installed (Debian: netcdf-bin)";
  const Reference ref = read_reference();
  testing::TempDir dir;
  std::vector<compare::CorrelativeSource> sources;
  for (const Layout& c : ref.layouts) {
    const std::string stem = c.file.substr(0, c.file.rfind('.'));
    testing::write_file(dir / (stem + ".cdl"), c.cdl);
    for (int copy = 0; copy < 3; ++copy) {
      const std::string name = stem + "_" + std::to_string(copy) + ".nc";
      const auto made = testing::run_in(dir.path(), "ncgen", "-k 64-bit-offset -o " + name + " " + stem + ".cdl");
      ASSERT_EQ(made.status, 0) << made.err;
      sources.push_back({(dir / name).string(), name, compare::harp_metadata((dir / name).string(), name)});
    }
  }
  auto check = [&](const std::vector<compare::CorrelativeSource>& together) {
    const std::vector<compare::CorrelativeRead> reads = compare::read_correlatives(together, "");
    ASSERT_EQ(reads.size(), together.size());
    for (std::size_t f = 0; f < together.size(); ++f) {
      SCOPED_TRACE(together[f].shown);
      std::string alone_failure;
      compare::CorrelativeFile alone;
      try {
        alone = compare::read_correlative(together[f].path, together[f].shown, "");
      } catch (const IoError& e) {
        alone_failure = e.what();
      }
      EXPECT_EQ(reads[f].failure ? std::string(reads[f].failure->what()) : std::string(), alone_failure);
      const compare::CorrelativeFile& file = reads[f].file;
      EXPECT_EQ(file.warnings, alone.warnings);
      EXPECT_EQ(file.without_profile, alone.without_profile);
      ASSERT_EQ(file.samples.size(), alone.samples.size());
      for (std::size_t i = 0; i < alone.samples.size(); ++i) {
        const compare::Sample &a = file.samples[i], &b = alone.samples[i];
        EXPECT_TRUE(same_bits({a.datetime, a.latitude, a.longitude}, {b.datetime, b.latitude, b.longitude}));
        EXPECT_EQ(a.index, b.index);
        EXPECT_TRUE(same_bits(a.profile.lower, b.profile.lower) && same_bits(a.profile.upper, b.profile.upper) &&
                    same_bits(a.profile.column, b.profile.column) &&
                    same_bits(a.profile.altitude, b.profile.altitude) &&
                    same_bits(a.profile.density, b.profile.density))
            << "sample " << i;
      }
    }
  };
  check(sources);
  std::vector<compare::CorrelativeSource> interleaved;
  for (int copy = 0; copy < 3; ++copy)
    for (std::size_t f = static_cast<std::size_t>(copy); f < sources.size(); f += 3) interleaved.push_back(sources[f]);
  check(interleaved);
}

TEST(ComparisonLayouts, ClassicFiles) {
  if (!testing::have("ncgen")) GTEST_SKIP() << "ncgen is not installed (Debian: netcdf-bin)";
  check_layouts("64-bit-offset");
}

TEST(ComparisonLayouts, NetCdf4Files) {
  if (!testing::have("ncgen")) GTEST_SKIP() << "ncgen is not installed (Debian: netcdf-bin)";
  check_layouts("netCDF-4");
}

}  // namespace
}  // namespace o3avk

#endif
