// o3avk-geoms as a process: each template written from a station at 78.9 N (its polar night
// without kernels) and read back with HARP, every variable against the product and the extras;
// HARP's smoothing of a model through the 007 file against the smoothing through the product;
// the refusals, one line each and nothing written.

#include <gtest/gtest.h>

#if O3AVK_HAVE_GEOMS && O3AVK_HAVE_HARP && O3AVK_HAVE_NETCDF

#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compare/harp_import.hpp"
#include "files/errors.hpp"
#include "solar/solar_position.hpp"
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

    const compare::HarpProduct p((s.dir / file).string(), "", file);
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
    const auto cloud = get("cloud_type", "", t);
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

}  // namespace
}  // namespace o3avk

#endif
