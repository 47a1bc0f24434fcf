// The site's inputs read on their own: the same tables, constants and digests as a
// whole run's read, and the same refusals and failures.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/errors.hpp"
#include "input/run_inputs.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk::input {
namespace {

// Reads a generated input directory in two ways, once as a whole run and once for the site alone,
// and expects equal results field by field. Both reads share one set of options, but the site read
// is handed settings that were read from the directory beforehand. The second test spoils the
// latitude or the kernel table and expects either a SettingsRefused or an IoError with a known
// text. Its cases share one directory, so their order matters.
TEST(SiteInputs, AreWhatTheRunReads) {
  struct Case {
    const char* name;
    double latitude, longitude;
    site::MarkerRules markers;
    int albedo_mode;
  };
  const Case cases[] = {
      {"mid-latitude", 45.5, 7.25, site::MarkerRules::mended, 1},
      {"polar, legacy, longitude beyond a turn", 78.9, 371.9, site::MarkerRules::legacy, 1},
      {"southern, fixed albedo", -77.85, 166.67, site::MarkerRules::mended, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    synth::Options o;
    o.latitude = c.latitude;
    o.longitude = c.longitude;
    o.albedo_mode = c.albedo_mode;
    testing::write_site_inputs(dir.path(), o, "2020 100.5 300\n");
    ReadOptions options;
    options.directory = dir.path();
    options.choices.markers = c.markers;
    options.digests = true;
    const RunInputs whole = read_inputs(options);
    // The same options object serves both reads, so the marker rules of the case apply to each.
    const SiteInputs site = read_site_inputs(read_run_settings(dir.path()), options);
    EXPECT_EQ(site.site.band_index, whole.site.band_index);
    EXPECT_EQ(site.site.site_lon, whole.site.site_lon);
    EXPECT_EQ(site.site_tables.avk, whole.site_tables.avk);
    EXPECT_EQ(site.site_tables.prof, whole.site_tables.prof);
    EXPECT_EQ(site.site_tables.marked, whole.site_tables.marked);
    EXPECT_EQ(site.constants.site_albedo, whole.constants.site_albedo);
    EXPECT_EQ(site.constants.albedo_mode, whole.constants.albedo_mode);
    EXPECT_EQ(site.constants.choices.markers, whole.constants.choices.markers);
    // The run lists the settings file and the measurement list first, then the site's files.
    ASSERT_EQ(whole.input_digests.size(), 2 + site.digests.size());
    // The size check above must end the test first: with fewer than two digests, begin() + 2 would
    // run past the end.
    EXPECT_EQ(std::vector<FileDigest>(whole.input_digests.begin() + 2, whole.input_digests.end()), site.digests);
    // Two equally empty digests would pass the comparison above; a SHA-256 in hexadecimal has 64
    // digits.
    for (const FileDigest& d : site.digests) EXPECT_EQ(d.second.size(), 64u) << d.first;
  }
}

TEST(SiteInputs, RefusalsAndFailures) {
  testing::TempDir dir;
  testing::write_site_inputs(dir.path(), synth::Options{}, "");
  struct Case {
    const char* name;
    double latitude;
    std::string settings_name;
    std::function<void(const std::filesystem::path&)> damage;  // to the kernel table
    // Exactly one of this and the next field is filled in each case, and that choice says which
    // exception is due.
    std::string refused;                                       // the detail of the refusal, or empty
    std::string failure;                                       // the start of the IoError's message, or empty
  };
  const std::string table = (dir.path() / "o3_avk_lat_14.dat").string();
  const auto as_it_is = [](const std::filesystem::path&) {};
  const Case cases[] = {
      {"from a file", 95, "input_file_o3_avk.dat", as_it_is,
       "input_file_o3_avk.dat, line 6: latitude 95 is outside -90 ... 90", ""},
      {"given as values", 95, "", as_it_is, "latitude 95 is outside -90 ... 90", ""},
      // Sparse: refused on its size alone, before a byte of it is read.
      {"a table of 3 GB", 45.5, "",
       [](const std::filesystem::path& t) { std::filesystem::resize_file(t, std::uintmax_t{3} << 30); }, "",
       table + ": 3221225472 bytes, more than the 160727040 that a kernel table"},
      {"a missing table", 45.5, "", [](const std::filesystem::path& t) { std::filesystem::remove(t); }, "",
       table + ": cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Damage stays for the cases after it: the table is first untouched, then stretched to 3 *
    // 2^30 = 3221225472 bytes, then removed. A resize placed after the removal would itself throw.
    c.damage(table);
    RunSettings settings = read_run_settings(dir.path());
    settings.site_lat_given = c.latitude;
    settings.lines.latitude = 6;
    ReadOptions options;
    options.directory = dir.path();
    options.settings_name = c.settings_name;
    try {
      read_site_inputs(settings, options);
      ADD_FAILURE() << "read";
    } catch (const SettingsRefused& e) {
      EXPECT_EQ(e.detail(), c.refused);
      EXPECT_STREQ(e.what(), " !! PLEASE CHOOSE LATITUDE IN THE -90deg - +90deg RANGE !!");
    } catch (const IoError& e) {
      // Only the start is compared, so the rest of the message may vary.
      EXPECT_EQ(std::string(e.what()).substr(0, c.failure.size()), c.failure) << e.what();
      // An empty prefix matches any message, so without this an IoError would pass where a refusal
      // is due.
      EXPECT_FALSE(c.failure.empty());
    }
  }
}

}  // namespace
}  // namespace o3avk::input
