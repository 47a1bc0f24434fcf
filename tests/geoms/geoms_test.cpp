// o3avk-geoms as a process: each template written from a station at 78.9 N (its polar night
// without kernels) and read back with HARP, every variable against the product and the extras;
// HARP's smoothing of a model through the 007 file against the smoothing through the product;
// the refusals, one line each and nothing written.

#include <gtest/gtest.h>

#if O3AVK_HAVE_GEOMS && O3AVK_HAVE_HARP && O3AVK_HAVE_NETCDF

#include <hdf5.h>
#include <netcdf.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "compare/harp_import.hpp"
#include "files/errors.hpp"
#include "solar/solar_position.hpp"
#include "hdf4_facts.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;

constexpr double year_2020 = 7305.0;  // 2020-01-01 in days since 2000-01-01
// The station's Dobson unit in Pmolec cm-2, as its tables have it: 2.6867e16 molec cm-2.
constexpr double pmolec_per_du = 26.867;
constexpr double latitude = 78.9, longitude = 11.9;

// A value as a REAL (32-bit) variable of the file holds it, and HARP gives it back.
double single(double x) { return static_cast<double>(static_cast<float>(x)); }

const char* metadata_text =
    "# the demonstration station\n"
    "PI_NAME = Doe;Jane\nPI_AFFILIATION = Demonstration Institute;DEMO\nPI_ADDRESS = 1 Example Road\n"
    "PI_EMAIL = jane.doe@example.org\nDO_NAME = Doe;Jane\nDO_AFFILIATION = Demonstration Institute;DEMO\n"
    "DO_ADDRESS = 1 Example Road\nDO_EMAIL = jane.doe@example.org\nDS_NAME = Doe;Jane\n"
    "DS_AFFILIATION = Demonstration Institute;DEMO\nDS_ADDRESS = 1 Example Road\nDS_EMAIL = jane.doe@example.org\n"
    "\n"
    "DATA_DESCRIPTION = Ozone columns of a synthetic zenith-sky spectrometer\n"
    "DATA_SOURCE = UVVIS.DOAS.ZENITH.O3_DEMO001\nDATA_LOCATION = NY.ALESUND\nDATA_FILE_VERSION = 001\n"
    "DATA_RULES_OF_USE = Synthetic data, for tests\nFILE_ACCESS = NDACC\n";

// A station folder whose list holds a measurement every third day of 2020 at 07:12 UT (day
// 1.3, 4.3, ...: list_index i on day 1.3 + 3 i), with its product products/station.nc, its
// metadata and extras: rows for the records 40 (30 April) to 43, 0 (in the polar night, without
// a kernel) and a profile of 0 ... 10 km.
struct Station {
  testing::TempDir dir;
  std::vector<double> datetime, avk, apriori, column, zenith, list_index, vmr;
  std::vector<std::size_t> with_kernel;  // the product's records that have one, in order
};

std::string list_text(int first, int count) {
  std::string list;
  for (int i = first; i < first + count; ++i)
    list += "2020 " + std::to_string(1 + 3 * i) + ".3 " + std::to_string(250 + (i * 37) % 150) + "\n";
  return list;
}

void make_station(Station& s, const std::string& list = list_text(0, 122)) {
  synth::Options o;
  o.latitude = latitude;
  o.longitude = longitude;
  testing::write_site_inputs(s.dir.path(), o, list);
  fs::create_directory(s.dir / "products");
  const auto run =
      testing::run_in(s.dir.path(), O3AVK_BINARY, "--netcdf products/station.nc --site-name Demo --site-altitude 120");
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path product = s.dir / "products/station.nc";
  s.datetime = testing::nc_variable(product, "datetime");
  s.avk = testing::nc_variable(product, "O3_column_number_density_avk");
  s.apriori = testing::nc_variable(product, "O3_number_density_apriori");
  s.column = testing::nc_variable(product, "O3_column_number_density");
  s.zenith = testing::nc_variable(product, "solar_zenith_angle");
  s.list_index = testing::nc_variable(product, "list_index");
  s.vmr = testing::nc_variable(product, "O3_volume_mixing_ratio_apriori");
  for (std::size_t i = 0; i < s.datetime.size(); ++i)
    if (std::isfinite(s.avk[i * 60])) s.with_kernel.push_back(i);
  testing::write_file(s.dir / "meta.txt", metadata_text);
  testing::write_file(s.dir / "p.csv", "altitude,pressure,temperature\n0,1000,290\n10,100,240\n");
  testing::write_file(s.dir / "extras.csv",
                      "list_index,column_random_uncertainty,column_systematic_uncertainty,amf,start,stop,"
                      "cloud_conditions,profile\n"
                      "40,2.5,6.25,17.5,2020-04-30T06:00:00Z,2020-04-30T08:24:00Z,clear-sky,p.csv\n"
                      "41,3,,,,,thin clouds,p.csv\n"
                      "42,,,,,,thick clouds,\n"
                      "43,,,,,,\"broken clouds\",\n"
                      "0,1,1,1,,,clear-sky,\n");
}

const char* version_of[] = {"007", "006", "004"};

TEST(Geoms, TheThreeTemplatesAsHarpReadsThem) {
  if (!testing::have("harpcheck")) GTEST_SKIP() << "HARP's tools are not installed";
  Station s;
  make_station(s);
  ASSERT_GT(s.with_kernel.size(), 60u);
  ASSERT_LT(s.with_kernel.size(), s.datetime.size());  // the polar night
  const std::size_t n = s.with_kernel.size();
  for (const char* version : version_of) {
    SCOPED_TRACE(version);
    const std::string file = std::string("station_") + version + (version[2] == '7' ? ".h5" : ".hdf");
    const auto run = testing::run_in(
        s.dir.path(), O3AVK_GEOMS_BINARY,
        "products/station.nc -o " + file + " --metadata meta.txt --extras extras.csv --template " + version);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, file + "\n");
    const auto check = testing::run_in(s.dir.path(), "harpcheck", file);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find(std::string("GEOMS-TE-UVVIS-DOAS-ZENITH-GAS-") + version + "-O3"), std::string::npos)
        << check.out;
    EXPECT_EQ(check.out.find("[FAIL]"), std::string::npos) << check.out;

    // HARP's ingestion of CLOUD.CONDITIONS keeps every text it reads (a leak of HARP 1.16's, which
    // the sanitizers' builds of the tests would report): its cloud types come from harpconvert.
    const compare::HarpProduct p((s.dir / file).string(), "exclude(cloud_type)", file);
    const auto clouds = testing::run_in(s.dir.path(), "harpconvert", "-a 'keep(cloud_type)' " + file + " clouds.nc");
    ASSERT_EQ(clouds.status, 0) << clouds.err;
    const auto cloud = testing::nc_variable(s.dir / "clouds.nc", "cloud_type");
    ASSERT_EQ(cloud.size(), n);
    ASSERT_EQ(p.samples(), static_cast<long>(n));
    using D = std::vector<harp_dimension_type>;
    const D t = {harp_dimension_time}, tv = {harp_dimension_time, harp_dimension_vertical};
    auto get = [&](const char* name, const char* unit, const D& dims) { return p.require(name, unit, dims).values; };
    const auto datetime = get("datetime", "days since 2000-01-01", t);
    const auto start = get("datetime_start", "days since 2000-01-01", t);
    const auto stop = get("datetime_stop", "days since 2000-01-01", t);
    const auto column = get("stratospheric_O3_column_number_density", "Pmolec cm-2", t);
    const auto random = get("stratospheric_O3_column_number_density_uncertainty_random", "Pmolec cm-2", t);
    const auto systematic = get("stratospheric_O3_column_number_density_uncertainty_systematic", "Pmolec cm-2", t);
    const auto amf = get("stratospheric_O3_column_number_density_amf", "", t);
    const auto apriori_column = get("stratospheric_O3_column_number_density_apriori", "Pmolec cm-2", t);
    const auto avk = get("stratospheric_O3_column_number_density_avk", "", tv);
    const auto sza = get("solar_zenith_angle", "degree", t);
    const auto saa = get("solar_azimuth_angle", "degree", t);
    const auto vza = get("viewing_zenith_angle", "degree", t);
    const auto vaa = get("viewing_azimuth_angle", "degree", t);
    const auto pressure = get("pressure", "hPa", tv);
    const auto temperature = get("temperature", "K", tv);
    const auto bounds =
        get("altitude_bounds", "km", {harp_dimension_time, harp_dimension_vertical, harp_dimension_independent});
    EXPECT_EQ(get("sensor_latitude", "degree_north", {}), std::vector<double>{single(latitude)});
    EXPECT_EQ(get("sensor_longitude", "degree_east", {}), std::vector<double>{single(longitude)});
    EXPECT_EQ(get("sensor_altitude", "m", {}), std::vector<double>{120.0});
    // 004 and 006 hold no a priori profile that HARP reads; 007 holds both forms of it.
    EXPECT_EQ(p.has("O3_column_number_density_apriori"), version[2] == '7');
    EXPECT_EQ(p.has("O3_volume_mixing_ratio_apriori"), version[2] == '7');
    std::vector<double> partial, vmr;
    if (version[2] == '7') {
      partial = get("O3_column_number_density_apriori", "Pmolec cm-2", tv);
      vmr = get("O3_volume_mixing_ratio_apriori", "ppmv", tv);
    }
    double worst_avk = 0.0, worst_column = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
      const std::size_t i = s.with_kernel[r];
      const auto index = static_cast<long long>(s.list_index[i]);
      SCOPED_TRACE(::testing::Message() << "list_index " << index);
      EXPECT_EQ(datetime[r], s.datetime[i]);  // DOUBLE: as the product holds it
      if (r > 0) {
        EXPECT_GE(datetime[r], datetime[r - 1]);
      }
      // The kernel and the column to single precision, the column by the documented Dobson unit.
      EXPECT_EQ(column[r], single(s.column[i] * pmolec_per_du));
      worst_column = std::max(worst_column, std::fabs(column[r] / pmolec_per_du / s.column[i] - 1.0));
      double apriori_sum = 0.0;
      for (std::size_t k = 0; k < 60; ++k) {
        EXPECT_EQ(avk[r * 60 + k], single(s.avk[i * 60 + k])) << k;
        worst_avk = std::max(worst_avk, std::fabs(avk[r * 60 + k] - s.avk[i * 60 + k]) / std::fabs(s.avk[i * 60 + k]));
        const double pc = s.apriori[i * 60 + k] * 1e5 / 1e15;  // molec/cm3 over 1 km, in Pmolec cm-2
        apriori_sum += pc;
        if (!partial.empty()) {
          EXPECT_EQ(partial[r * 60 + k], single(pc)) << k;
          EXPECT_NEAR(vmr[r * 60 + k], s.vmr[i * 60 + k] * 1e6, 1e-7 * s.vmr[i * 60 + k] * 1e6) << k;
        }
        EXPECT_EQ(bounds[(r * 60 + k) * 2], static_cast<double>(k));  // 004's [2, ALTITUDE] turned by HARP
        EXPECT_EQ(bounds[(r * 60 + k) * 2 + 1], static_cast<double>(k + 1));
      }
      EXPECT_NEAR(apriori_column[r], apriori_sum, 1e-7 * apriori_sum);
      EXPECT_EQ(sza[r], single(s.zenith[i]));
      EXPECT_EQ(saa[r], single(solar::solar_azimuth_angle(s.datetime[i], latitude, longitude)));
      EXPECT_TRUE(saa[r] >= 0 && saa[r] < 360) << saa[r];
      EXPECT_EQ(vza[r], 0.0);
      EXPECT_TRUE(std::isnan(vaa[r]));
      // The extras where they give a value, the fill value (HARP's NaN) elsewhere; the times the
      // measurement's own where they give none.
      const bool profiled = index == 40 || index == 41;
      if (index == 40 || index == 41) {
        EXPECT_EQ(random[r], single((index == 40 ? 2.5 : 3.0) * pmolec_per_du));
      } else {
        EXPECT_TRUE(std::isnan(random[r]));
      }
      if (index == 40) {
        EXPECT_EQ(systematic[r], single(6.25 * pmolec_per_du));
        EXPECT_EQ(amf[r], 17.5);
        EXPECT_EQ(start[r], year_2020 + 120.25);  // 2020-04-30T06:00
        EXPECT_EQ(stop[r], year_2020 + 120.35);   // 08:24
        EXPECT_NEAR(datetime[r], year_2020 + 120.3, 1e-9);
      } else {
        EXPECT_TRUE(std::isnan(systematic[r]));
        EXPECT_TRUE(std::isnan(amf[r]));
        EXPECT_EQ(start[r], s.datetime[i]);
        EXPECT_EQ(stop[r], s.datetime[i]);
      }
      EXPECT_EQ(cloud[r], index == 40 ? 0.0 : index == 41 ? 1.0 : index == 42 ? 2.0 : index == 43 ? 3.0 : -1.0);
      // The profile at the layers' mid-points: 1000 hPa 10^-(z/10) and 290 K less 5 K a km up to
      // 10 km, nothing above.
      for (const std::size_t k : {std::size_t{0}, std::size_t{9}, std::size_t{10}, std::size_t{59}}) {
        const double z = static_cast<double>(k) + 0.5;
        if (profiled && k < 10) {
          EXPECT_NEAR(pressure[r * 60 + k], 1000.0 * std::pow(10.0, -z / 10.0), 1e-4) << k;
          EXPECT_NEAR(temperature[r * 60 + k], 290.0 - 5.0 * z, 1e-4) << k;
        } else {
          EXPECT_TRUE(std::isnan(pressure[r * 60 + k])) << k;
          EXPECT_TRUE(std::isnan(temperature[r * 60 + k])) << k;
        }
      }
    }
    std::printf("template %s: %zu records; kernel within %.1e, column within %.1e (relative)\n", version, n, worst_avk,
                worst_column);
  }
}

// A model in HARP's format on 2 km layers, 10 minutes after each station time and 0.05 degrees
// north: a peak near 22 km over a floor, a little different from one profile to the next.
void write_model(const fs::path& path, const std::vector<double>& times) {
  int nc = 0, time = 0, vertical = 0, two = 0;
  ASSERT_EQ(nc_create(path.c_str(), NC_64BIT_OFFSET, &nc), NC_NOERR);
  nc_put_att_text(nc, NC_GLOBAL, "Conventions", 8, "HARP-1.0");
  nc_def_dim(nc, "time", times.size(), &time);
  nc_def_dim(nc, "vertical", 30, &vertical);
  nc_def_dim(nc, "independent_2", 2, &two);
  auto define = [nc](const char* name, std::vector<int> dims, const char* units) {
    int id = 0;
    nc_def_var(nc, name, NC_DOUBLE, static_cast<int>(dims.size()), dims.data(), &id);
    nc_put_att_text(nc, id, "units", std::string(units).size(), units);
    return id;
  };
  const int ids[] = {define("datetime", {time}, "days since 2000-01-01"), define("latitude", {time}, "degree_north"),
                     define("longitude", {time}, "degree_east"), define("altitude_bounds", {vertical, two}, "km"),
                     define("O3_number_density", {time, vertical}, "molec/cm3")};
  nc_enddef(nc);
  std::vector<double> t, lats, lons, bounds, density;
  for (std::size_t i = 0; i < times.size(); ++i) {
    t.push_back(times[i] + 10.0 / 1440.0);
    lats.push_back(latitude + 0.05);
    lons.push_back(longitude);
    for (int k = 0; k < 30; ++k)
      density.push_back(4e12 * std::exp(-std::pow((2.0 * k + 1.0 - 22.0 - static_cast<double>(i % 5)) / 7.0, 2)) +
                        1e10);
  }
  for (int k = 0; k < 30; ++k) {
    bounds.push_back(2.0 * k);
    bounds.push_back(2.0 * k + 2.0);
  }
  const double* values[] = {t.data(), lats.data(), lons.data(), bounds.data(), density.data()};
  for (int v = 0; v < 5; ++v) nc_put_var_double(nc, ids[v], values[v]);
  ASSERT_EQ(nc_close(nc), NC_NOERR);
}

// HARP smooths a model through the 007 file as through the product, once the file's kernel has
// the name HARP's smoothing looks for: the kernel and the a priori differ by single precision
// alone. Without the rename HARP finds no kernel.
TEST(Geoms, HarpsSmoothingThroughTheFileIsThroughTheProducts) {
  if (!testing::have("harpcollocate") || !testing::have("harpconvert"))
    GTEST_SKIP() << "HARP's tools are not installed";
  Station s;
  make_station(s);
  const fs::path& dir = s.dir.path();
  ASSERT_EQ(testing::run_in(dir, O3AVK_GEOMS_BINARY, "products/station.nc -o station.h5 --metadata meta.txt").status,
            0);
  fs::create_directories(dir / "model");
  write_model(dir / "model/model.nc", s.datetime);
  fs::create_directories(dir / "geoms");
  fs::create_directories(dir / "raw");
  fs::copy_file(dir / "station.h5", dir / "raw/station.h5");
  const auto renamed = testing::run_in(
      dir, "harpconvert",
      "-a 'rename(stratospheric_O3_column_number_density_avk, O3_column_number_density_avk)' station.h5 "
      "geoms/station.nc");
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  std::map<std::string, std::vector<double>> smoothed, at;
  for (const char* folder : {"geoms", "products", "raw"}) {
    const std::string csv = std::string(folder) + ".csv", out = std::string(folder) + "_smoothed.nc";
    const auto collocated =
        testing::run_in(dir, "harpcollocate",
                        "-d 'datetime 1 [h]' -d 'point_distance 100 [km]' model " + std::string(folder) + " " + csv);
    ASSERT_EQ(collocated.status, 0) << collocated.err;
    const auto run = testing::run_in(dir, "harpconvert",
                                     "-a 'collocate_left(\"" + csv +
                                         "\");derive_smoothed_column(O3_column_number_density {time} [molec/cm2], "
                                         "altitude [km], \"" +
                                         csv + "\", b, \"" + folder + "\")' model/model.nc " + out);
    if (std::string(folder) == "raw") {
      // As ingested, the kernel is stratospheric_O3_column_number_density_avk.
      EXPECT_NE(run.status, 0);
      EXPECT_NE(run.err.find("could not derive variable 'O3_column_number_density_avk"), std::string::npos) << run.err;
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    smoothed[folder] = testing::nc_variable(dir / out, "O3_column_number_density");
    at[folder] = testing::nc_variable(dir / out, "datetime");
  }
  // Through the product every model sample is paired, those of the polar night NaN; through
  // the file, which holds the records with a kernel alone, only those.
  ASSERT_EQ(smoothed["products"].size(), s.datetime.size());
  ASSERT_EQ(smoothed["geoms"].size(), s.with_kernel.size());
  double worst = 0.0, worst_du = 0.0;
  for (std::size_t r = 0; r < s.with_kernel.size(); ++r) {
    const std::size_t i = s.with_kernel[r];
    ASSERT_EQ(at["geoms"][r], at["products"][i]);
    const double through_file = smoothed["geoms"][r], through_product = smoothed["products"][i];
    ASSERT_TRUE(std::isfinite(through_product)) << i;
    EXPECT_NEAR(through_file, through_product, 1e-7 * through_product) << i;
    worst = std::max(worst, std::fabs(through_file / through_product - 1.0));
    worst_du = std::max(worst_du, std::fabs(through_file - through_product) / 2.6867e16);
  }
  std::printf("%zu smoothed columns through the 007 file within %.1e of those through the product (%.1e DU)\n",
              s.with_kernel.size(), worst, worst_du);
}

// What the program refuses: one line on standard error naming the file (and the line) and what
// was expected and found, exit status 2 for metadata or a command line it does not take, 1 for
// the other inputs and the output; nothing written.
TEST(Geoms, Refusals) {
  Station s;
  make_station(s);
  const fs::path& dir = s.dir.path();
  const std::string meta = metadata_text;
  auto without = [&](const std::string& line) {
    std::string text = meta;
    text.erase(text.find(line), line.size() + 1);
    return text;
  };
  auto replaced = [&](const std::string& line, const std::string& by) {
    std::string text = meta;
    text.replace(text.find(line), line.size(), by);
    return text;
  };
  const std::string whole = testing::read_file(dir / "products/station.nc");
  testing::write_file(dir / "half.nc", whole.substr(0, whole.size() / 2));
  testing::write_file(dir / "notes.h5", "not an HDF5 file\n");
  ASSERT_EQ(testing::run_in(dir, O3AVK_GEOMS_BINARY,
                            "products/station.nc -o earlier.hdf --metadata meta.txt "
                            "--template 006")
                .status,
            0);
  int nc = 0;  // a netCDF file of another program's
  ASSERT_EQ(nc_create((dir / "other.nc").c_str(), NC_64BIT_OFFSET, &nc), NC_NOERR);
  nc_close(nc);
  const std::string header =
      "list_index,column_random_uncertainty,column_systematic_uncertainty,amf,start,stop,cloud_conditions,profile\n";
  const struct {
    const char* what;
    std::string metadata;  // the metadata file's text
    std::string extras;    // the extras' text ("" for the fixture's)
    std::string args;
    int status;
    std::string line;
  } cases[] = {
      {"no PI_NAME", without("PI_NAME = Doe;Jane"), "", "", 2,
       "meta.txt: expected PI_NAME, which the template requires, found none"},
      {"no FILE_ACCESS", without("FILE_ACCESS = NDACC"), "", "", 2,
       "meta.txt: expected FILE_ACCESS, which the template requires, found none"},
      {"another data source", replaced("UVVIS.DOAS.ZENITH.O3_DEMO001", "UVVIS.DOAS.OFFAXIS.O3_DEMO001"), "", "", 2,
       "meta.txt, line 16: expected a DATA_SOURCE 'UVVIS.DOAS.ZENITH.O3_' and the affiliation's acronym and "
       "instrument number (UVVIS.DOAS.ZENITH.O3_BIRA.IASB001, say), found 'UVVIS.DOAS.OFFAXIS.O3_DEMO001'"},
      {"another gas", replaced("UVVIS.DOAS.ZENITH.O3_DEMO001", "UVVIS.DOAS.ZENITH.NO2_DEMO001"), "", "", 2,
       "meta.txt, line 16: expected a DATA_SOURCE 'UVVIS.DOAS.ZENITH.O3_' and the affiliation's acronym and "
       "instrument number (UVVIS.DOAS.ZENITH.O3_BIRA.IASB001, say), found 'UVVIS.DOAS.ZENITH.NO2_DEMO001'"},
      {"an empty PI_EMAIL", replaced("PI_EMAIL = jane.doe@example.org", "PI_EMAIL ="), "", "", 2,
       "meta.txt, line 5: expected a value of PI_EMAIL, which the template requires, found none"},
      {"DATA_TEMPLATE given", meta + "DATA_TEMPLATE = GEOMS-TE-UVVIS-DOAS-ZENITH-GAS-006\n", "", "", 2,
       "meta.txt, line 21: expected an attribute the station gives, found DATA_TEMPLATE, which o3avk-geoms writes "
       "itself from the data and the template"},
      {"an unknown attribute", meta + "PI_PHONE = 123\n", "", "", 2,
       "meta.txt, line 21: expected a global attribute of the template (PI_NAME, DATA_SOURCE, ...), found "
       "'PI_PHONE'"},
      {"an attribute twice", meta + "PI_NAME = Roe;Richard\n", "", "", 2,
       "meta.txt, line 21: expected PI_NAME once, found it a second time (first on line 2)"},
      {"a line of another form", meta + "DATA_CAVEATS: none\n", "", "", 2,
       "meta.txt, line 21: expected a line 'ATTRIBUTE = value', found 'DATA_CAVEATS: none'"},
      {"a version of two digits", replaced("DATA_FILE_VERSION = 001", "DATA_FILE_VERSION = 01"), "", "", 2,
       "meta.txt, line 18: expected a DATA_FILE_VERSION of three digits (001 for a first delivery), found '01'"},
      {"a location with a blank", replaced("NY.ALESUND", "NY ALESUND"), "", "", 2,
       "meta.txt, line 17: expected a DATA_LOCATION without blanks and '/', as the file's name holds it, found 'NY "
       "ALESUND'"},
      {"-o over the product", meta, "", "-o products/station.nc", 2,
       "-o: products/station.nc is the station product products/station.nc, which o3avk-geoms reads; the GEOMS file "
       "needs a name of its own"},
      {"-o over the metadata", meta, "", "-o meta.txt", 2,
       "-o: meta.txt is the metadata file meta.txt, which o3avk-geoms reads; the GEOMS file needs a name of its "
       "own"},
      {"-o over the extras", meta, "", "-o ./extras.csv", 2,
       "-o: ./extras.csv is the extras extras.csv, which o3avk-geoms reads; the GEOMS file needs a name of its own"},
      {"-o over a profile the extras name", meta, "", "-o p.csv", 2,
       "-o: p.csv is the profile p.csv, which o3avk-geoms reads; the GEOMS file needs a name of its own"},
      {"-o over a file of another kind", meta, "", "-o notes.h5", 1,
       "notes.h5: is not an HDF5 file, so the GEOMS file (template 007, HDF5) does not replace it; choose another "
       "name"},
      {"007 over an HDF4 file", meta, "", "-o earlier.hdf", 1,
       "earlier.hdf: is not an HDF5 file, so the GEOMS file (template 007, HDF5) does not replace it; choose another "
       "name"},
      {"004 over a netCDF file", meta, "", "-o other.nc --template 004", 1,
       "other.nc: is not an HDF4 file, so the GEOMS file (templates 004 and 006, HDF4) does not replace it; choose "
       "another name"},
      {"a template it does not know", meta, "", "--template 005", 2,
       "--template takes 007, 006 or 004, found '005'; see 'o3avk-geoms --help'"},
      {"no metadata", meta, "", "--metadata=", 2,
       "--metadata names the station's metadata file: it is needed; see 'o3avk-geoms --help'"},
      {"an unknown option", meta, "", "--station x", 2, "unknown option '--station'; see 'o3avk-geoms --help'"},
      {"half a product", meta, "", "half.nc", 1,
       "half.nc: is truncated: " + std::to_string(whole.size() / 2) + " bytes, where its header needs " +
           std::to_string(whole.size())},
      {"a netCDF file of another program's", meta, "", "other.nc -o x.h5", 1,
       "other.nc: is not a station product of o3avk: it has no O3_column_number_density_avk"},
      {"extras: an unknown column", meta, "list_index,ozone\n40,3\n", "", 1,
       "extras.csv, line 1: expected columns list_index, product, column_random_uncertainty, "
       "column_systematic_uncertainty, amf, start, stop, cloud_conditions or profile, found 'ozone'"},
      {"extras: a bad number", meta, header + "40,2.5 DU,,,,,,\n", "", 1,
       "extras.csv, line 2: expected column_random_uncertainty in DU, a number from 0 or nothing, found '2.5 DU'"},
      {"extras: a negative uncertainty", meta, header + "40,,-1,,,,,\n", "", 1,
       "extras.csv, line 2: expected column_systematic_uncertainty in DU, a number from 0 or nothing, found '-1'"},
      {"extras: a row naming no record", meta, header + "40,,,,,,,\n500,,,,,,,\n", "", 1,
       "extras.csv, line 3: expected list_index 500 to name a record of the station products, found none"},
      {"extras: a record twice", meta, header + "40,,,,,,,\n41,,,,,,,\n40,1,,,,,,\n", "", 1,
       "extras.csv, line 4: expected one row for each record, found list_index 40 a second time (first on line 2)"},
      {"extras: a time of another zone", meta, header + "40,,,,2020-04-30T06:00+02:00,,,\n", "", 1,
       "extras.csv, line 2: expected start as an ISO 8601 time of UTC (2020-03-15T06:12:30Z), or nothing, found "
       "'2020-04-30T06:00+02:00'"},
      {"extras: a start after the stop", meta, header + "40,,,,2020-04-30T09:00Z,2020-04-30T08:00Z,,\n", "", 1,
       "extras.csv, line 2: expected a start no later than the stop, found 2020-04-30T09:00:00Z after "
       "2020-04-30T08:00:00Z"},
      {"extras: a start after the measurement's time", meta, header + "40,,,,2020-04-30T09:00Z,,,\n", "", 1,
       "extras.csv, line 2: expected a start no later than the stop, found 2020-04-30T09:00:00Z after "
       "2020-04-30T07:12:00Z (the measurement's time stands for the one not given)"},
      {"extras: clouds it does not know", meta, header + "40,,,,,,overcast,\n", "", 1,
       "extras.csv, line 2: expected cloud_conditions clear-sky, thin clouds, thick clouds, broken clouds or "
       "nothing, found 'overcast'"},
      {"extras: a row of fewer fields", meta, header + "40,1\n", "", 1,
       "extras.csv, line 2: expected 8 fields, as the header names, found 2"},
      {"extras: no list_index", meta, "amf\n3\n", "", 1,
       "extras.csv, line 1: expected a column list_index, which keys the rows, found none"},
      {"extras: a profile that is not there", meta, header + "40,,,,,,,sonde.csv\n", "", 1,
       "sonde.csv: cannot be opened: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_file(dir / "meta.txt", c.metadata);
    testing::write_file(dir / "e.csv", c.extras);
    const std::string extras = c.extras.empty() ? "extras.csv" : "e.csv";
    std::string args = c.args;
    if (args.find("-o") == std::string::npos) args += " -o out.h5";
    if (args.find(".nc") == std::string::npos || args.rfind("-o", 0) == 0 || args.rfind("--", 0) == 0)
      args = "products/station.nc " + args;
    if (args.find("--metadata") == std::string::npos) args += " --metadata meta.txt";
    args += " --extras " + extras;
    const auto before = testing::names_in(dir);
    const auto run = testing::run_in(dir, O3AVK_GEOMS_BINARY, args);
    EXPECT_EQ(run.status, c.status) << args;
    std::string line = c.line;
    if (c.extras.size() > 0 && line.rfind("extras.csv", 0) == 0) line.replace(0, 10, "e.csv");
    EXPECT_EQ(run.err, "o3avk-geoms: " + line + "\n") << args;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testing::names_in(dir), before) << args;
  }
}

// A year delivered as two products of two lists (their list_index both from 0), given in either
// order: one file in time order, the extras' rows told apart by the product; without it a row is
// ambiguous, as it is in a product merged from the two lists. One station per file.
TEST(Geoms, SeveralProducts) {
  Station s;
  make_station(s, list_text(0, 61));
  const fs::path& dir = s.dir.path();
  fs::rename(dir / "products/station.nc", dir / "products/first.nc");
  testing::write_file(dir / "measurements.dat", list_text(61, 61));
  ASSERT_EQ(
      testing::run_in(dir, O3AVK_BINARY, "--netcdf products/second.nc --site-name Demo --site-altitude 120").status, 0);
  const auto first = testing::nc_variable(dir / "products/first.nc", "datetime");
  const auto second = testing::nc_variable(dir / "products/second.nc", "datetime");
  const auto first_avk = testing::nc_variable(dir / "products/first.nc", "O3_column_number_density_avk");
  const auto second_avk = testing::nc_variable(dir / "products/second.nc", "O3_column_number_density_avk");
  std::vector<double> expected;  // the records with a kernel, in time order
  for (std::size_t i = 0; i < first.size(); ++i)
    if (std::isfinite(first_avk[i * 60])) expected.push_back(first[i]);
  for (std::size_t i = 0; i < second.size(); ++i)
    if (std::isfinite(second_avk[i * 60])) expected.push_back(second[i]);
  // Row 10 of each list: 31 January (polar night, no kernel) and 3 July.
  testing::write_file(dir / "two.csv",
                      "product,list_index,amf\nproducts/second.nc,10,18\nfirst.nc,40,19\nfirst.nc,10,20\n");
  const auto run = testing::run_in(
      dir, O3AVK_GEOMS_BINARY, "products/second.nc products/first.nc -o year.h5 --metadata meta.txt --extras two.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  const compare::HarpProduct year((dir / "year.h5").string(), "exclude(cloud_type)", "year.h5");
  const auto datetime = year.require("datetime", "days since 2000-01-01", {harp_dimension_time}).values;
  EXPECT_EQ(datetime, expected);
  const auto amf = year.require("stratospheric_O3_column_number_density_amf", "", {harp_dimension_time}).values;
  std::size_t given = 0;
  for (std::size_t r = 0; r < datetime.size(); ++r) {
    if (std::isnan(amf[r])) continue;
    ++given;
    // list 2's row 10 on day 3 (61 + 10) + 1.3, list 1's row 40 on day 121.3
    EXPECT_NEAR(datetime[r], year_2020 + (amf[r] == 18 ? 3 * 71 + 0.3 : 3 * 40 + 0.3), 1e-9) << amf[r];
  }
  EXPECT_EQ(given, 2u);  // row 10 of the first list has no kernel

  ASSERT_EQ(testing::run_in(dir, "harpmerge", "products/first.nc products/second.nc merged.nc").status, 0);
  testing::write_file(dir / "one.csv", "list_index,amf\n10,18\n");
  const struct {
    std::string args, line;
  } cases[] = {
      {"products/first.nc products/second.nc --extras one.csv",
       "one.csv, line 2: expected list_index 10 to name one record, found one in products/first.nc and one in "
       "products/second.nc: a column product names which"},
      {"merged.nc --extras one.csv",
       "one.csv, line 2: expected list_index 10 to name one record of merged.nc, found 2 (a product merged from "
       "several lists: give the products of the lists themselves)"},
      {"products/first.nc --extras two.csv",
       "two.csv, line 2: expected a product among the station products (products/first.nc), found "
       "'products/second.nc'"},
  };
  for (const auto& c : cases) {
    const auto refused = testing::run_in(dir, O3AVK_GEOMS_BINARY, c.args + " -o x.h5 --metadata meta.txt");
    EXPECT_EQ(refused.status, 1) << c.args;
    EXPECT_EQ(refused.err, "o3avk-geoms: " + c.line + "\n") << c.args;
    EXPECT_FALSE(fs::exists(dir / "x.h5"));
  }
  // Another station: the same list run 1 degree further south.
  std::string settings = testing::read_file(dir / "input_file_o3_avk.dat");
  settings.replace(settings.find("78.9"), 4, "77.9");
  testing::write_file(dir / "input_file_o3_avk.dat", settings);
  ASSERT_EQ(testing::run_in(dir, O3AVK_BINARY, "--netcdf south.nc --site-name Demo --site-altitude 120").status, 0);
  const auto other = testing::run_in(dir, O3AVK_GEOMS_BINARY, "products/first.nc south.nc -o x.h5 --metadata meta.txt");
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err,
            "o3avk-geoms: south.nc: is a product of another station (77.9 N, 11.9 E, 120 m), where products/first.nc "
            "is at 78.9 N, 11.9 E, 120 m: a GEOMS file holds one station\n");
}

// An attribute of an HDF5 object: its text (a fixed-length string, all its bytes), or its number,
// and the class and size of its type.
struct Hdf5Attribute {
  std::string text;
  double number = NAN;
  H5T_class_t kind = H5T_NO_CLASS;
  std::size_t size = 0;
  H5T_str_t padding = H5T_STR_ERROR;
};
Hdf5Attribute hdf5_attribute(hid_t object, const char* name) {
  Hdf5Attribute a;
  const hid_t id = H5Aopen(object, name, H5P_DEFAULT);
  if (id < 0) return a;
  const hid_t type = H5Aget_type(id);
  a.kind = H5Tget_class(type);
  a.size = H5Tget_size(type);
  if (a.kind == H5T_STRING) {
    a.padding = H5Tget_strpad(type);
    a.text.resize(a.size);
    H5Aread(id, type, a.text.data());
  } else {
    H5Aread(id, H5T_NATIVE_DOUBLE, &a.number);
  }
  H5Tclose(type);
  H5Aclose(id);
  return a;
}

// The 007 file's own layout, which HARP reads through CODA: DATA_TEMPLATE exactly its 34
// characters, every text NUL-padded, every numeric variable's fill value and valid range in its
// own type and holding its values, the attributes the program derives; and 006's, in HDF4.
TEST(Geoms, TheFilesLayout) {
  Station s;
  make_station(s);
  const fs::path& dir = s.dir.path();
  const auto run =
      testing::run_in(dir, O3AVK_GEOMS_BINARY, "products/station.nc -o . --metadata meta.txt --extras extras.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string name = run.out.substr(2, run.out.size() - 3);  // "./NAME\n"
  // The template's name for the file, from the data's first and last times (those of the records
  // with a kernel: list_index 15 on day 46.3, 2020-02-15 07:12, to 105 on day 316.3, 2020-11-11).
  EXPECT_EQ(name, "groundbased_uvvis.doas.zenith.o3_demo001_ny.alesund_20200215t071200z_20201111t071200z_001.h5");
  const hid_t file = H5Fopen((dir / name).c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const Hdf5Attribute templ = hdf5_attribute(file, "DATA_TEMPLATE");
  EXPECT_EQ(templ.text, "GEOMS-TE-UVVIS-DOAS-ZENITH-GAS-007");
  EXPECT_EQ(templ.size, 34u);
  EXPECT_EQ(templ.padding, H5T_STR_NULLPAD);
  EXPECT_EQ(hdf5_attribute(file, "FILE_NAME").text, name);
  EXPECT_EQ(hdf5_attribute(file, "DATA_SOURCE").text, "UVVIS.DOAS.ZENITH.O3_DEMO001");
  EXPECT_EQ(hdf5_attribute(file, "DATA_DISCIPLINE").text, "ATMOSPHERIC.CHEMISTRY;REMOTE.SENSING;GROUNDBASED");
  EXPECT_EQ(hdf5_attribute(file, "FILE_DOI").text, std::string(1, '\0'));  // empty: HDF5 holds no text of 0
  EXPECT_EQ(hdf5_attribute(file, "DATA_CAVEATS").kind, H5T_NO_CLASS);      // optional, not given
  EXPECT_EQ(hdf5_attribute(file, "DATA_START_DATE").text, "20200215T071200Z");
  EXPECT_EQ(hdf5_attribute(file, "DATA_STOP_DATE").text, "20201111T071200Z");
  // DATA_VARIABLES names every dataset, in the file's order.
  std::string variables = hdf5_attribute(file, "DATA_VARIABLES").text;
  std::vector<std::string> listed;
  for (std::size_t at = 0; at <= variables.size();) {
    const std::size_t semicolon = std::min(variables.find(';', at), variables.size());
    listed.push_back(variables.substr(at, semicolon - at));
    at = semicolon + 1;
  }
  hsize_t count = 0;
  H5Gget_num_objs(file, &count);
  EXPECT_EQ(listed.size(), count);
  for (const std::string& v : listed) {
    SCOPED_TRACE(v);
    const hid_t set = H5Dopen2(file, v.c_str(), H5P_DEFAULT);
    ASSERT_GE(set, 0);
    const hid_t type = H5Dget_type(set);
    const Hdf5Attribute fill = hdf5_attribute(set, "VAR_FILL_VALUE");
    EXPECT_EQ(hdf5_attribute(set, "VAR_NAME").text, v);
    const std::string data_type = hdf5_attribute(set, "VAR_DATA_TYPE").text;
    if (H5Tget_class(type) == H5T_STRING) {
      EXPECT_EQ(data_type, "STRING");
      EXPECT_EQ(H5Tget_strpad(type), H5T_STR_NULLPAD);  // HARP reads blank-padded clouds as none it knows
    } else {
      // A float32 variable's fill value a float32 too: a float64 one would not equal its values.
      EXPECT_EQ(fill.kind, H5T_FLOAT);
      EXPECT_EQ(fill.size, H5Tget_size(type));
      EXPECT_EQ(fill.number, -900000.0);
      EXPECT_EQ(data_type, H5Tget_size(type) == 4 ? "REAL" : "DOUBLE");
      const hid_t space = H5Dget_space(set);
      std::vector<double> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
      H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
      H5Sclose(space);
      const double least = hdf5_attribute(set, "VAR_VALID_MIN").number,
                   most = hdf5_attribute(set, "VAR_VALID_MAX").number;
      EXPECT_EQ(hdf5_attribute(set, "VAR_VALID_MIN").size, H5Tget_size(type));
      for (const double x : values) {
        EXPECT_TRUE(x == fill.number || (x >= least && x <= most)) << x;
      }
      EXPECT_FALSE(fill.number >= least && fill.number <= most);
    }
    for (const char* text :
         {"VAR_DESCRIPTION", "VAR_NOTES", "VAR_SIZE", "VAR_DEPEND", "VAR_UNITS", "VAR_SI_CONVERSION"})
      EXPECT_EQ(hdf5_attribute(set, text).kind, H5T_STRING) << text;
    H5Tclose(type);
    H5Dclose(set);
  }
  const hid_t kernel = H5Dopen2(file, "O3.COLUMN.STRATOSPHERIC_SCATTER.SOLAR.ZENITH_AVK", H5P_DEFAULT);
  EXPECT_EQ(hdf5_attribute(kernel, "VAR_DEPEND").text, "DATETIME;ALTITUDE");
  H5Dclose(kernel);
  // The sequence's duration where the extras give its start and stop (list_index 40: 06:00 to
  // 08:24), the fill value elsewhere; HARP does not read it.
  auto dataset = [file](const char* name) {
    const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
    const hid_t space = H5Dget_space(set);
    std::vector<double> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Sclose(space);
    H5Dclose(set);
    return values;
  };
  const std::vector<double> times = dataset("DATETIME"), durations = dataset("INTEGRATION.TIME");
  ASSERT_EQ(durations.size(), times.size());
  for (std::size_t r = 0; r < times.size(); ++r)
    EXPECT_EQ(durations[r], std::fabs(times[r] - (year_2020 + 120.3)) < 1e-6 ? 8640.0 : -900000.0) << times[r];
  H5Fclose(file);

  // 006 and 004 in HDF4: DATA_TEMPLATE its 34 characters, the bounds along
  // [ALTITUDE;INDEPENDENT] in 006 and [INDEPENDENT;ALTITUDE] in 004, the fill value a float32.
  for (const char* version : {"006", "004"}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(testing::run_in(dir, O3AVK_GEOMS_BINARY,
                              std::string("products/station.nc -o f.hdf --metadata meta.txt --template ") + version)
                  .status,
              0);
    const testing::Hdf4Facts facts = testing::hdf4_facts(dir / "f.hdf");
    EXPECT_EQ(facts.data_template, std::string("GEOMS-TE-UVVIS-DOAS-ZENITH-GAS-") + version);
    EXPECT_EQ(facts.bounds_dimensions, version[2] == '4' ? (std::vector<long>{2, 60}) : (std::vector<long>{60, 2}));
    EXPECT_TRUE(facts.fill_values_in_their_types);
  }
}

// Only an earlier file of its format, an empty file or nothing is replaced, and a folder takes
// the template's name; a commit that a run ended in is completed by the next run there.
TEST(Geoms, TheOutputsCommit) {
  Station s;
  make_station(s);
  const fs::path& dir = s.dir.path();
  const std::string args = "products/station.nc --metadata meta.txt --extras extras.csv";
  testing::write_file(dir / "empty.h5", "");
  for (int round = 0; round < 2; ++round) {
    const auto run = testing::run_in(dir, O3AVK_GEOMS_BINARY, args + " -o empty.h5");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("o3avk-geoms: warning: empty.h5: the archive knows this file as groundbased_"),
              std::string::npos)
        << run.err;
  }
  const auto first = testing::read_file(dir / "empty.h5");
  EXPECT_EQ(first.substr(0, 8), std::string("\x89HDF\r\n\x1a\n", 8));
  fs::create_directory(dir / "archive");
  const auto into = testing::run_in(dir, O3AVK_GEOMS_BINARY, args + " -o archive");
  ASSERT_EQ(into.status, 0) << into.err;
  EXPECT_EQ(into.err.find("the archive knows"), std::string::npos) << into.err;
  const auto names = testing::names_in(dir / "archive");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(into.out, "archive/" + *names.begin() + "\n");

  // A kill in the commit leaves the new file under its temporary and the record beside it: the
  // next run there completes it first, and says so.
  const std::string temporary = "late.h5.4242.0000abcd.tmp";
  fs::copy_file(dir / "empty.h5", dir / temporary);
  struct stat st {};
  ASSERT_EQ(::stat((dir / temporary).c_str(), &st), 0);
  testing::write_file(dir / ".o3avk-commit", "o3avk-geoms commit 1\noutput late.h5 " + temporary + " - " +
                                                 std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
                                                 " -\nend\n");
  const auto next = testing::run_in(dir, O3AVK_GEOMS_BINARY, args + " -o next.h5");
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.err.find("completed the unfinished commit of a run that ended during it (late.h5)"), std::string::npos)
      << next.err;
  EXPECT_EQ(testing::read_file(dir / "late.h5"), first);
  EXPECT_FALSE(fs::exists(dir / temporary));
  EXPECT_FALSE(fs::exists(dir / ".o3avk-commit"));
  // A record naming a file that is no GEOMS file is never followed.
  testing::write_file(dir / "notes.txt", "the station's notes\n");
  testing::write_file(dir / ".o3avk-commit", "o3avk-geoms commit 1\noutput notes.txt - - - 1:2:3\nend\n");
  const auto refused = testing::run_in(dir, O3AVK_GEOMS_BINARY, args + " -o next.h5");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(".o3avk-commit: names notes.txt, which no run writes there"), std::string::npos)
      << refused.err;
  EXPECT_EQ(testing::read_file(dir / "notes.txt"), "the station's notes\n");
}

}  // namespace
}  // namespace o3avk

#endif
