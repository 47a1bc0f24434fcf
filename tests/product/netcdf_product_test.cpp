// The netCDF product: the direct writer against the library's own, byte for byte, and the tool's
// products read by the field's own clients (HARP's command-line tools, xarray) and by the
// quick-look plots, their values held against the text files.

#include <gtest/gtest.h>

#if O3AVK_HAVE_NETCDF

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "airmass/airmass.hpp"
#include "evaluate/fast_evaluation.hpp"
#include "input/run_inputs.hpp"
#include "output/record_layout.hpp"
#include "product/netcdf_product.hpp"
#include "product/product_fields.hpp"
#include "site/position.hpp"
#include "support.hpp"
#include "synth.hpp"
#include "textio/fixed_width.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// A product's bytes with its history attribute (which holds the time of writing) blanked out.
std::string without_history(std::string bytes) {
  const std::size_t at = bytes.find("[o3avk-");
  if (at != std::string::npos) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at) - 21, 21, ' ');
  return bytes;
}

TEST(NetcdfProduct, DirectWriterGivesTheLibrarysBytes) {
  for (int unit : {0, 1}) {
    TempDir dir;
    synth::Options o;
    o.latitude = 78.9;  // polar night: NaN layers
    o.unit_option = unit;
    std::string list;
    for (int k = 0; k < 9000; ++k)
      list += "2020 " + std::to_string(1 + k % 365) + ".5 " + std::to_string(150 + k % 400) + "\n";
    list += "NaN 100 300\n2021 NaN 300\n";
    testing::write_site_inputs(dir.path(), o, list);
    input::ReadOptions options;
    options.directory = dir.path();
    options.digests = true;
    const input::RunInputs in = input::read_inputs(options);
    const evaluate::FastEvaluator fast(in.site_tables, in.constants);
    const std::vector<input::Measurement> measurements = in.measurements.read_all();
    std::vector<evaluate::Record> records(measurements.size());
    for (std::size_t i = 0; i < records.size(); ++i)
      fast.evaluate(measurements[i].day, measurements[i].column, records[i]);
    // The list is out of time order, with measurements at the same time and two without one.
    const product::ProductOrder order = product::ProductOrder::of_list(in.measurements);
    ASSERT_FALSE(order.as_listed());
    ASSERT_EQ(order.records(), 9000u);
    ASSERT_GT(order.moved_times(), 0u);
    const product::Station station{"Ny-\xc3\x85lesund", 8.0};
    // Chunks of 256 in shuffled order, as the workers finish them.
    std::vector<std::size_t> firsts;
    for (std::size_t first = 0; first < records.size(); first += 256) firsts.push_back(first);
    std::shuffle(firsts.begin(), firsts.end(), std::mt19937(5));
    auto write = [&](product::ProductWriter writer, const fs::path& path) {
      const output::PendingFile file(path, path.filename().string());
      product::NetcdfProduct product(file, path.filename().string(), in, order, station, "o3avk --netcdf p.nc", writer);
      for (std::size_t first : firsts)
        product.write(first, &measurements[first], &records[first], std::min<std::size_t>(256, records.size() - first));
      product.close();
      return read_file(file.path());
    };
    const std::string direct = write(product::ProductWriter::direct, dir / "direct.nc");
    ASSERT_GT(direct.size(), 9000u * 1000u);
    EXPECT_TRUE(without_history(direct) == without_history(write(product::ProductWriter::library, dir / "library.nc")))
        << "unit " << unit;
    // As the run writes it from a list out of time order: blocks of records in the product's
    // order, from the measurements the order holds, evaluated again, in shuffled order.
    const std::vector<input::Measurement>& held = order.held();
    ASSERT_EQ(held.size(), 9000u);
    std::vector<evaluate::Record> in_order(held.size());
    for (std::size_t k = 0; k < held.size(); ++k) fast.evaluate(held[k].day, held[k].column, in_order[k]);
    std::vector<std::size_t> blocks;
    for (std::size_t first = 0; first < held.size(); first += 1000) blocks.push_back(first);
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
    const output::PendingFile file(dir / "in_order.nc", "in_order.nc");
    product::NetcdfProduct product(file, "in_order.nc", in, order, station, "o3avk --netcdf p.nc");
    for (std::size_t first : blocks)
      product.write_in_order(first, order.held_positions().data() + first, &held[first], &in_order[first],
                             std::min<std::size_t>(1000, held.size() - first));
    product.close();
    EXPECT_TRUE(without_history(read_file(file.path())) == without_history(direct)) << "unit " << unit;
  }
}

// A choice that makes the evaluation use other values than the settings hold (here the legacy
// marker rules, and a wavelength, a fixed albedo and a unit of its own): the outputs record the
// settings as read, and what the evaluation used as that.
TEST(NetcdfProduct, RecordsTheSettingsAsReadAndWhatTheEvaluationUsed) {
  TempDir dir;
  synth::Options o;
  o.albedo_mode = 2;
  o.ground_albedo = 0.3;
  o.unit_option = 0;  // vmr
  testing::write_site_inputs(dir.path(), o, "2020 100.5 300\n2020 200.5 320\n");
  input::ReadOptions options;
  options.directory = dir.path();
  input::RunInputs in = input::read_inputs(options);
  in.constants.choices.markers = site::MarkerRules::legacy;
  in.constants.wavelength = 510.0;
  in.constants.fixed_albedo = 0.6;
  in.constants.unit = evaluate::ProfileUnit::number_density;
  const evaluate::FastEvaluator fast(in.site_tables, in.constants);
  const std::vector<input::Measurement> measurements = in.measurements.read_all();
  std::vector<evaluate::Record> records(measurements.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    fast.evaluate(measurements[i].day, measurements[i].column, records[i]);
  const product::ProductOrder order = product::ProductOrder::of_list(in.measurements);
  {
    const output::PendingFile file(dir / "p.nc", "p.nc");
    product::NetcdfProduct product(file, "p.nc", in, order, product::Station{}, "o3avk --netcdf p.nc");
    product.write(0, measurements.data(), records.data(), records.size());
    product.close();
    testing::write_file(dir / "p.nc", read_file(file.path()));
  }
  int ncid = 0;
  ASSERT_EQ(nc_open((dir / "p.nc").c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  auto attribute = [ncid](const char* name) {
    double value = NAN;
    EXPECT_EQ(nc_get_att_double(ncid, NC_GLOBAL, name, &value), NC_NOERR) << name;
    return value;
  };
  EXPECT_EQ(attribute("settings_wavelength"), 494.0);
  EXPECT_EQ(attribute("settings_albedo_mode"), 2.0);
  EXPECT_EQ(attribute("settings_ground_albedo"), 0.3);
  EXPECT_EQ(attribute("settings_unit_option"), 0.0);
  std::size_t length = 0;
  ASSERT_EQ(nc_inq_attlen(ncid, NC_GLOBAL, "marker_handling", &length), NC_NOERR);
  std::string markers(length, '\0');
  nc_get_att_text(ncid, NC_GLOBAL, "marker_handling", markers.data());
  EXPECT_EQ(markers.substr(0, 7), "legacy:");
  int vmr = 0;
  EXPECT_EQ(nc_inq_varid(ncid, "O3_volume_mixing_ratio_apriori", &vmr), NC_ENOTVAR);
  nc_close(ncid);
  EXPECT_EQ(testing::nc_variable(dir / "p.nc", "wavelength"), std::vector<double>{510.0});
  EXPECT_EQ(testing::nc_variable(dir / "p.nc", "surface_albedo"), (std::vector<double>{0.6, 0.6}));
  EXPECT_EQ(testing::nc_variable(dir / "p.nc", "O3_number_density_apriori").size(), 120u);
  // The text files' headers: the settings' wavelength, the evaluation's unit.
  EXPECT_NE(output::avk_header(in.settings).find("% Wavelength (nm)                 : 494.00\r\n"), std::string::npos);
  const std::string prof = output::prof_header(in.settings, in.constants.unit);
  EXPECT_NE(prof.find("unit: molec/cm3) \r\n"), std::string::npos) << prof;
}

// The 60 layer fields of each record of a text output.
std::vector<std::string> fields_of(const std::string& file) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  for (int header = 0; header < 5; ++header) pos = file.find("\r\n", pos) + 2;
  for (; pos < file.size(); pos += output::record_line_length)
    for (int j = 0; j < 60; ++j)
      fields.push_back(file.substr(
          pos + output::record_columns.layer.first + output::record_columns.layer_step * static_cast<std::size_t>(j),
          10));
  return fields;
}

TEST(NetcdfProduct, TheFieldsClientsReadIt) {
  if (!testing::have("harpcheck") || !testing::have("harpconvert") || !testing::have("/usr/bin/python3"))
    GTEST_SKIP() << "HARP's tools or Debian's python3 are not installed";
  const struct {
    double lat, lon;
    int unit, albedo_mode;
  } runs[] = {{45.5, 7.25, 0, 1}, {45.5, 7.25, 1, 2}, {78.9, 11.9, 1, 1}, {78.9, 11.9, 0, 2}};
  for (const auto& r : runs) {
    const std::string row =
        std::to_string(r.lat) + " unit " + std::to_string(r.unit) + " mode " + std::to_string(r.albedo_mode);
    TempDir dir;
    synth::Options o;
    o.latitude = r.lat;
    o.longitude = r.lon;
    o.unit_option = r.unit;
    o.albedo_mode = r.albedo_mode;
    std::string list;
    for (int k = 0; k < 200; ++k)
      list += "2020 " + std::to_string(1 + (k * 7) % 365) + ".25 " + std::to_string(160 + (k * 13) % 400) + "\n";
    testing::write_site_inputs(dir.path(), o, list);
    const auto run = testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf product.nc");
    ASSERT_EQ(run.status, 0) << row << ": " << run.err;
    const fs::path product = dir / "product.nc";

    const auto check = testing::run_in(dir.path(), "harpcheck product.nc");
    EXPECT_EQ(check.status, 0) << row << ": " << check.out << check.err;
    EXPECT_NE(check.out.find("[OK]"), std::string::npos) << row << ": " << check.out;
    const auto keep =
        testing::run_in(dir.path(), "harpconvert -a 'keep(datetime,O3_column_number_density_avk)' product.nc kept.nc");
    EXPECT_EQ(keep.status, 0) << row << ": " << keep.err;
    EXPECT_EQ(testing::nc_variable(dir / "kept.nc", "O3_column_number_density_avk").size(), 200u * 60u) << row;

    // Every value is the text file's, written as E10.4, the records in time order and
    // `list_index` their places in the list; NaN exactly where the text has the marker.
    const std::vector<double> index = testing::nc_variable(product, "list_index");
    const std::vector<double> datetime = testing::nc_variable(product, "datetime");
    ASSERT_EQ(index.size(), 200u) << row;
    EXPECT_TRUE(std::is_sorted(datetime.begin(), datetime.end())) << row;
    std::vector<double> listed = index;
    std::sort(listed.begin(), listed.end());
    for (std::size_t k = 0; k < listed.size(); ++k) ASSERT_EQ(listed[k], static_cast<double>(k)) << row;
    const std::vector<double> avk = testing::nc_variable(product, "O3_column_number_density_avk");
    const std::vector<double> prof =
        testing::nc_variable(product, r.unit == 1 ? "O3_number_density_apriori" : "O3_volume_mixing_ratio_apriori");
    const std::vector<std::string> avk_text = fields_of(read_file(dir / "o3_avk_output.dat"));
    const std::vector<std::string> prof_text = fields_of(read_file(dir / "o3_prof_output.dat"));
    ASSERT_EQ(avk.size(), avk_text.size()) << row;
    ASSERT_EQ(prof.size(), prof_text.size()) << row;
    int missing = 0;
    for (std::size_t i = 0; i < avk.size(); ++i) {
      const std::size_t in_text = static_cast<std::size_t>(index[i / 60]) * 60 + i % 60;
      if (avk_text[in_text] == "-.9000E+05") {
        ++missing;
        EXPECT_TRUE(std::isnan(avk[i]) && std::isnan(prof[i])) << row << " value " << i;
      } else {
        EXPECT_EQ(textio::e104_field(avk[i]), avk_text[in_text]) << row << " value " << i;
        EXPECT_EQ(textio::e104_field(prof[i]), prof_text[in_text]) << row << " value " << i;
      }
    }
    if (r.lat > 70) {
      EXPECT_GT(missing, 0) << row << ": polar night";
    }

    // HARP integrates the number density over the layers: within 1 % of the measured column.
    if (r.unit == 1) {
      const auto derive = testing::run_in(
          dir.path(), "harpconvert -a 'derive(O3_column_number_density_apriori {time} [DU])' product.nc derived.nc");
      ASSERT_EQ(derive.status, 0) << row << ": " << derive.err;
      const std::vector<double> integrated =
          testing::nc_variable(dir / "derived.nc", "O3_column_number_density_apriori");
      const std::vector<double> measured = testing::nc_variable(product, "O3_column_number_density");
      ASSERT_EQ(integrated.size(), measured.size()) << row;
      double worst = 0;
      int compared = 0;
      for (std::size_t k = 0; k < measured.size(); ++k) {
        if (std::isnan(avk[k * 60 + 30])) continue;  // outside the usable columns
        worst = std::max(worst, std::fabs(integrated[k] / measured[k] - 1));
        ++compared;
      }
      EXPECT_GT(compared, 100) << row;
      EXPECT_LT(worst, 0.01) << row;
      std::printf("%s: the profile integrates to the measured column within %.4f %% (%d measurements)\n", row.c_str(),
                  100 * worst, compared);
    }

    // xarray decodes the times as dates; the plots are written.
    const auto xarray = testing::run_in(dir.path(),
                                        "/usr/bin/python3 -c \"import xarray; d = xarray.open_dataset('product.nc'); "
                                        "print(d.datetime.dtype, str(d.datetime.values[0])[:10])\"");
    EXPECT_EQ(xarray.status, 0) << row << ": " << xarray.err;
    EXPECT_EQ(xarray.out.substr(0, 15), "datetime64[ns] ") << row << ": " << xarray.out;
    const auto plot =
        testing::run_in(dir.path(), "/usr/bin/python3 '" PROJECT_PROGRAMS "/o3avk-plot' product.nc -o plots");
    EXPECT_EQ(plot.status, 0) << row << ": " << plot.err;
    for (const char* png : {"kernels", "kernel_image", "profile_image", "monthly_kernel"}) {
      const std::string image = read_file(dir / "plots" / (std::string("product_") + png + ".png"));
      EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n") << row << " " << png;
      EXPECT_GT(image.size(), 10000u) << row << " " << png;
    }
  }
}

TEST(NetcdfProduct, ReplacedWithTheTextFilesOrNotAtAll) {
  TempDir dir;
  testing::write_site_inputs(dir.path(), synth::Options{}, "2013 45 300\n2014 200.5 250\n");
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf out/p.nc").status, 1);  // no such folder
  fs::create_directory(dir / "out");
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf out/p.nc").status, 0);
  const std::string before = read_file(dir / "out/p.nc");
  testing::write_file(dir / "measurements.dat", "2013 45 300\n2014 2O0 250\n");
  const auto failed = testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf out/p.nc");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(read_file(dir / "out/p.nc"), before);
  testing::write_file(dir / "measurements.dat", "2013 45 300\n");
  fs::create_directory(dir / "p.nc");
  const auto folder = testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf p.nc");
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "o3avk: p.nc: cannot be replaced: Is a directory\n");
  for (const auto& entry : fs::directory_iterator(dir / "out")) EXPECT_EQ(entry.path().filename(), "p.nc");
}

// HARP reads no product whose time dimension is empty: a list without measurements writes none,
// says so, and takes the earlier product away with the earlier text files.
// So does a list none of whose measurements has a time, which a time series cannot hold.
TEST(NetcdfProduct, AListWithoutMeasurementsWritesNone) {
  const struct {
    const char* list;
    const char* why;
    long records;
  } lists[] = {{"\n", "the list holds no measurement", 0},
               {"NaN 45 300\n2013 NaN 300\n1e8 1 300\n", "no measurement of the list has a time", 3}};
  for (const auto& l : lists) {
    TempDir dir;
    testing::write_site_inputs(dir.path(), synth::Options{}, "2013 45 300\n");
    ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf p.nc").status, 0);
    ASSERT_TRUE(fs::exists(dir / "p.nc"));
    testing::write_file(dir / "measurements.dat", l.list);
    const std::string warning = std::string("o3avk: warning: p.nc: ") + l.why +
                                ", and a product needs one: none is written, and an earlier one is removed with the "
                                "earlier text files\n";
    for (int run = 0; run < 2; ++run) {  // with an earlier product, then without
      const auto empty = testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf p.nc");
      EXPECT_EQ(empty.status, 0) << l.why << run;
      EXPECT_EQ(empty.err, warning) << l.why << run;
      EXPECT_FALSE(fs::exists(dir / "p.nc")) << l.why << run;
      const std::string avk = read_file(dir / "o3_avk_output.dat");
      EXPECT_EQ(std::count(avk.begin(), avk.end(), '\n'), 5 + l.records) << l.why << run;
      for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
  }
}

// A text attribute of a product's variable, or "" where it has none.
std::string text_attribute(const fs::path& file, const char* variable, const char* name) {
  int ncid = 0, var = 0;
  std::size_t length = 0;
  std::string text;
  if (nc_open(file.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return text;
  if (nc_inq_varid(ncid, variable, &var) == NC_NOERR && nc_inq_attlen(ncid, var, name, &length) == NC_NOERR) {
    text.resize(length);
    nc_get_att_text(ncid, var, name, text.data());
  }
  nc_close(ncid);
  return text;
}

// A global attribute that is a number; NaN where there is none.
double number_attribute(const fs::path& file, const char* name) {
  int ncid = 0;
  double value = std::nan("");
  if (nc_open(file.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return value;
  if (nc_get_att_double(ncid, NC_GLOBAL, name, &value) != NC_NOERR) value = std::nan("");
  nc_close(ncid);
  return value;
}

// The time coordinate as CF readers need it, whatever the list's order and content: the records
// in time order, `index` counting them as HARP takes it, `list_index` their places in the list; times strictly
// increasing, a measurement at the time of the one before it put 1 ms later; a measurement without a time, or with one
// outside the years 1 ... 9999 (which readers cannot decode), left out and counted in a warning.
// The dates are those of the proleptic Gregorian calendar, days counted from 2000-01-01 by hand.
TEST(NetcdfProduct, TimesInOrderAndNeverMissing) {
  const double nan = std::nan("");
  const double ms = 1.0 / 86400000.0;
  const struct {
    const char* measurement;
    double datetime;  // NaN: left out
  } rows[] = {
      {"2020 100 300", 20 * 365 + 5 + 99},     // 2020-04-09
      {"1500 1 300", -(500 * 365 + 125 - 4)},  // 1500-01-01: 1600 a leap year, 1700, 1800, 1900 not
      {"1 1 300", -730119},                    // 0001-01-01 00:00, the first time readers decode
      {"0 366 300", nan},                      // 0000-12-31, year 0 a leap year
      {"0 367 300", -730119},                  // the same instant as year 1 day 1
      {"9999 365.5 300", 2921939.5},           // 9999-12-31 12:00, 8000 years of 365.2425 days on
      {"9999 366 300", nan},                   // 10000-01-01 00:00
      {"2000 1e300 300", nan},
      {"2000 -Inf 300", nan},
      {"1e8 1 300", nan},
      {"NaN 100 300", nan},
      {"2020 NaN 300", nan},
      {"2020 100 250", 20 * 365 + 5 + 99},                        // the time of the first
      {"2020 100.0000000001 250", 20 * 365 + 5 + 99.0000000001},  // less than 1 ms after it
  };
  TempDir dir;
  std::string list;
  for (const auto& r : rows) list += std::string(r.measurement) + "\n";
  testing::write_site_inputs(dir.path(), synth::Options{}, list);
  const auto text_only = testing::run_in(dir.path(), O3AVK_BINARY);
  ASSERT_EQ(text_only.status, 0) << text_only.err;
  EXPECT_EQ(text_only.err, "");  // no product, no times
  const std::string avk = read_file(dir / "o3_avk_output.dat"), prof = read_file(dir / "o3_prof_output.dat");

  const auto run = testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf p.nc");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "o3avk: warning: p.nc: 7 measurements have no time (a year or a day that is not a number, or a time "
            "outside the years 1 to 9999): the product's time series leaves them out, and the text files hold them\n"
            "o3avk: warning: p.nc: 3 measurements have the time of the one before them in time order, or less than "
            "1 ms after it: the time coordinate, which readers of the CF conventions need strictly increasing, puts "
            "each 1 ms after the one before (datetime holds the times as read)\n");
  EXPECT_EQ(read_file(dir / "o3_avk_output.dat"), avk);  // every measurement, in list order
  EXPECT_EQ(read_file(dir / "o3_prof_output.dat"), prof);

  // By time, then by place in the list.
  const struct {
    std::size_t index;
    double time;
  } expected[] = {{2, -730119},        {4, -730119 + ms}, {1, -(500 * 365 + 125 - 4)}, {0, 7404}, {12, 7404 + ms},
                  {13, 7404 + 2 * ms}, {5, 2921939.5}};
  const fs::path product = dir / "p.nc";
  const std::vector<double> index = testing::nc_variable(product, "index"),
                            list_index = testing::nc_variable(product, "list_index"),
                            datetime = testing::nc_variable(product, "datetime"),
                            time = testing::nc_variable(product, "time");
  ASSERT_EQ(list_index.size(), std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(index[k], static_cast<double>(k));
    EXPECT_EQ(list_index[k], static_cast<double>(expected[k].index)) << k;
    EXPECT_EQ(datetime[k], rows[expected[k].index].datetime) << k;
    EXPECT_NEAR(time[k], expected[k].time, 1e-12 * std::max(1.0, std::fabs(time[k]))) << k;
    if (k > 0) {
      EXPECT_GT(time[k], time[k - 1]) << k;
    }
  }
  EXPECT_EQ(time[0], datetime[0]);
  EXPECT_EQ(number_attribute(product, "datetime_start"), -730119.0);
  EXPECT_EQ(number_attribute(product, "datetime_stop"), 2921939.5);
  for (const char* name : {"time", "datetime"})
    EXPECT_EQ(text_attribute(product, name, "calendar"), "proleptic_gregorian");
  if (testing::have("harpcheck")) {
    const auto check = testing::run_in(dir.path(), "harpcheck p.nc");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("[OK]"), std::string::npos) << check.out;
  }

  testing::write_file(dir / "measurements.dat", "2020 100 300\n10000 1 300\n");
  EXPECT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf p.nc").err,
            "o3avk: warning: p.nc: 1 measurement has no time (a year or a day that is not a number, or a time outside "
            "the years 1 to 9999): the product's time series leaves it out, and the text files hold it\n");
}

// A list out of time order writes its product from the measurements held in time order, on the
// run's threads; a list in time order through the measurement loop. The two give one product.
TEST(NetcdfProduct, AListOutOfOrderGivesTheProductOfTheListInOrder) {
  std::vector<std::string> lines;
  for (int k = 0; k < 5000; ++k)
    lines.push_back("2020 " + std::to_string(1 + (k * 37) % 365) + "." + std::to_string(k % 10) + " " +
                    std::to_string(150 + (k * 13) % 400) + "\n");
  std::vector<std::string> sorted = lines;
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return std::stod(a.substr(5)) < std::stod(b.substr(5));
  });
  std::vector<std::vector<double>> products[2];
  // Every variable of the measurements but their places in the list, which differ.
  std::vector<const char*> names;
  for (const product::ProductVariable& v : product::product_variables(evaluate::ProfileUnit::vmr))
    if (v.per_measurement() && v.value != product::ProductValue::list_index) names.push_back(v.name);
  std::vector<double> listed;
  for (int as_given = 0; as_given < 2; ++as_given) {
    TempDir dir;
    std::string list;
    for (const std::string& line : as_given == 1 ? lines : sorted) list += line;
    testing::write_site_inputs(dir.path(), synth::Options{}, list);
    const auto run = testing::run_in(dir.path(), O3AVK_BINARY, "-j 4 --netcdf p.nc");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : names) products[as_given].push_back(testing::nc_variable(dir / "p.nc", name));
    if (as_given == 1) listed = testing::nc_variable(dir / "p.nc", "list_index");
  }
  for (std::size_t v = 0; v < names.size(); ++v) {
    ASSERT_EQ(products[0][v].size(), products[1][v].size()) << names[v];
    EXPECT_EQ(std::memcmp(products[0][v].data(), products[1][v].data(), products[0][v].size() * sizeof(double)), 0)
        << names[v];
  }
  // The list's own places: the sorted list's k-th line is the given list's listed[k]-th.
  ASSERT_EQ(listed.size(), lines.size());
  for (std::size_t k = 0; k < listed.size(); ++k) ASSERT_EQ(lines[static_cast<std::size_t>(listed[k])], sorted[k]) << k;
}

TEST(NetcdfProduct, AListOfHalfAMillionMeasurements) {
  TempDir dir;
  synth::Options o;
  o.measurements = 500000;
  const int k = site::locate_site(o.latitude, o.longitude).band_index;
  synth::write_inputs(dir.path(), o, true, {k, k + 1});
  const auto run = testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf p.nc");
  ASSERT_EQ(run.status, 0) << run.err;
  int ncid = 0, time = 0;
  std::size_t records = 0;
  ASSERT_EQ(nc_open((dir / "p.nc").c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  nc_inq_dimid(ncid, "time", &time);
  nc_inq_dimlen(ncid, time, &records);
  nc_close(ncid);
  EXPECT_EQ(records, 500000u);
  if (testing::have("harpcheck")) {
    EXPECT_EQ(testing::run_in(dir.path(), "harpcheck p.nc").status, 0);
  }
}

// A global text attribute of a netCDF file; "" where it has none.
std::string nc_text_attribute(const fs::path& file, const char* name) {
  int ncid = 0;
  std::size_t length = 0;
  if (nc_open(file.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return "";
  std::string value;
  if (nc_inq_attlen(ncid, NC_GLOBAL, name, &length) == NC_NOERR) {
    value.resize(length);
    nc_get_att_text(ncid, NC_GLOBAL, name, value.data());
  }
  nc_close(ncid);
  return value;
}

// The initial bearing from one place to another, degrees clockwise from north.
double bearing(double lat1, double lon1, double lat2, double lon2) {
  const double r = M_PI / 180, dl = (lon2 - lon1) * r;
  return std::fmod(
      std::atan2(std::sin(dl) * std::cos(lat2 * r),
                 std::cos(lat1 * r) * std::sin(lat2 * r) - std::sin(lat1 * r) * std::cos(lat2 * r) * std::cos(dl)) /
              r +
          360.0,
      360.0);
}

// Each record's air mass as the run writes it, at 78.9 N through a year at 06:00 and 18:00 local
// time: toward the sun, the layers below the scattering altitude at the station where the sun is
// up, nothing where the record has no kernel (polar night) or the sun is too low for the straight
// rays; a fixed scattering altitude and a mountain station as the options give them.
TEST(NetcdfProduct, EachRecordsAirMass) {
  TempDir dir;
  synth::Options o;
  o.latitude = 78.9;
  o.longitude = 11.9;
  std::string list;
  for (int d = 1; d <= 366; d += 3)
    for (double hour : {6.0, 18.0}) list += "2020 " + std::to_string(d + (hour - o.longitude / 15) / 24) + " 300\n";
  testing::write_site_inputs(dir.path(), o, list);
  for (const char* options : {"", "--scattering-altitude 20 --site-altitude 3000"}) {
    SCOPED_TRACE(options);
    const bool fixed = *options != '\0';
    const auto run = testing::run_in(dir.path(), O3AVK_BINARY, std::string("--netcdf p.nc ") + options);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path p = dir / "p.nc";
    const auto avk = testing::nc_variable(p, "O3_column_number_density_avk");
    const auto zenith = testing::nc_variable(p, "solar_zenith_angle");
    const auto azimuth = testing::nc_variable(p, "solar_azimuth_angle");
    const auto scattering = testing::nc_variable(p, "scattering_altitude");
    const auto lat = testing::nc_variable(p, "airmass_latitude"), lon = testing::nc_variable(p, "airmass_longitude");
    const auto centre_lat = testing::nc_variable(p, "airmass_centre_latitude");
    const auto centre_lon = testing::nc_variable(p, "airmass_centre_longitude");
    const auto corners = testing::nc_variable(p, "latitude_bounds");
    const std::size_t n = zenith.size();
    ASSERT_EQ(n, 244u);
    ASSERT_EQ(lat.size(), n * 60);
    ASSERT_EQ(corners.size(), n * 4);
    std::size_t placed = 0, night = 0, too_low = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const bool kernel = !std::isnan(avk[i * 60 + 30]);
      const double h = fixed ? 20.0 : airmass::table_scattering_altitude(zenith[i], 494.0);
      const bool clears = airmass::ray_clears_ground(zenith[i], h);
      if (!kernel || !clears) {
        night += kernel ? 0 : 1;
        too_low += kernel ? 1 : 0;
        EXPECT_TRUE(std::isnan(scattering[i]) && std::isnan(centre_lat[i]) && std::isnan(lat[i * 60 + 30]) &&
                    std::isnan(corners[i * 4 + 2]))
            << i;
        continue;
      }
      ++placed;
      EXPECT_EQ(scattering[i], h) << i;
      // Toward the sun: the centre's bearing from the station is the sun's azimuth.
      EXPECT_NEAR(bearing(o.latitude, o.longitude, centre_lat[i], centre_lon[i]), azimuth[i], 1e-6) << i;
      for (std::size_t j = 0; j < 60; ++j) {
        const double z = j + 0.5;
        if (fixed && z < 3.0) {
          EXPECT_TRUE(std::isnan(lat[i * 60 + j])) << i << " layer " << j << ": below the station";
        } else if (z < h && zenith[i] <= 90.0) {
          EXPECT_EQ(lat[i * 60 + j], o.latitude) << i << " layer " << j;
          EXPECT_EQ(lon[i * 60 + j], o.longitude) << i << " layer " << j;
        }
      }
    }
    EXPECT_GT(placed, 60u);
    EXPECT_GT(night, 20u);
    EXPECT_GT(too_low, 5u);
    EXPECT_EQ(nc_text_attribute(p, "scattering_altitude_rule"),
              fixed ? "fixed: 20 km (--scattering-altitude)"
                    : "table: single scattering of a standard atmosphere at the run's wavelength, by the solar zenith "
                      "angle");
  }
}

}  // namespace
}  // namespace o3avk

#endif
