// What the GEOMS file is made from besides the products: times in ISO 8601 and the template's
// dates, the extras' table as CSV writers make it, a profile brought to the layers, worked out
// by hand.

#include <gtest/gtest.h>

#if O3AVK_HAVE_GEOMS

#include <cmath>
#include <string>

#include "files/errors.hpp"
#include "geoms/geoms_extras.hpp"
#include "geoms/geoms_time.hpp"
#include "support.hpp"

namespace o3avk {
namespace {

// 2000-01-01 to 2020-01-01: 20 years of 365 days and the leap days of 2000, 2004, ..., 2016.
constexpr double year_2020 = 7305.0;

TEST(GeomsInputs, IsoTimesAndTheTemplatesDates) {
  const struct {
    const char* text;
    double expected;  // NaN: refused
  } times[] = {
      {"2000-01-01T00:00:00Z", 0.0},
      {"2020-03-01T06:00Z", year_2020 + 31 + 29 + 0.25},  // after 29 February
      {"2020-03-01 06:00:00", year_2020 + 60.25},
      {"2020-12-31T23:59:59.5Z", year_2020 + 366 - 0.5 / 86400.0},
      {"1999-12-31T12:00:00Z", -0.5},
      {"2021-02-29T00:00Z", NAN},  // no leap year
      {"2020-13-01T00:00Z", NAN},
      {"2020-01-01T24:00Z", NAN},
      {"2020-01-01T06:00+01:00", NAN},  // only UTC
      {"2020-01-01", NAN},
      {"2020-01-01T06:00:00.Z", NAN},
      {"2020-01-01T06:00:0", NAN},
      {"", NAN},
  };
  for (const auto& t : times) {
    const double got = geoms::datetime_of_iso(t.text);
    if (std::isnan(t.expected))
      EXPECT_TRUE(std::isnan(got)) << t.text;
    else
      EXPECT_NEAR(got, t.expected, 1e-9) << t.text;
  }
  // The period of the data: its start rounded down to the second, its end up.
  EXPECT_EQ(geoms::geoms_date(year_2020 + 60.25), "20200301T060000Z");
  EXPECT_EQ(geoms::geoms_date(year_2020 + 60.25 + 0.4 / 86400.0), "20200301T060000Z");
  EXPECT_EQ(geoms::geoms_date(year_2020 + 60.25 + 0.4 / 86400.0, true), "20200301T060001Z");
  EXPECT_EQ(geoms::geoms_date(year_2020 + 60.25, true), "20200301T060000Z");
  EXPECT_EQ(geoms::geoms_date(-0.5), "19991231T120000Z");
  EXPECT_EQ(geoms::iso_time(year_2020 + 366 - 0.5 / 86400.0), "2021-01-01T00:00:00Z");
}

TEST(GeomsInputs, TheExtrasAsCsvWritersWriteThem) {
  testing::TempDir dir;
  // A byte-order mark, CR LF, blanks, quoted fields (a comma and a quote within), empty fields,
  // a blank line, columns in another order.
  testing::write_file(dir / "e.csv",
                      "\xEF\xBB\xBF"
                      "cloud_conditions, list_index ,profile,column_random_uncertainty,amf,start,stop\r\n"
                      "\"thin clouds\",12,\"p, \"\"sonde\"\".csv\",2.5,,2020-03-01T06:00Z,2020-03-01T08:24Z\r\n"
                      "\r\n"
                      " clear-sky , 13 ,, 0 ,17.5,,\r\n");
  const geoms::Extras e = geoms::read_extras((dir / "e.csv").string(), "e.csv");
  ASSERT_EQ(e.rows.size(), 2u);
  EXPECT_EQ(e.rows[0].line, 2u);
  EXPECT_EQ(e.rows[0].list_index, 12);
  EXPECT_EQ(e.rows[0].cloud, "thin clouds");
  EXPECT_EQ(e.rows[0].profile, "p, \"sonde\".csv");
  EXPECT_EQ(e.rows[0].random, 2.5);
  EXPECT_TRUE(std::isnan(e.rows[0].systematic));
  EXPECT_TRUE(std::isnan(e.rows[0].amf));
  EXPECT_NEAR(e.rows[0].start, year_2020 + 60.25, 1e-9);
  EXPECT_NEAR(e.rows[0].stop, year_2020 + 60.35, 1e-9);
  EXPECT_EQ(e.rows[1].line, 4u);
  EXPECT_EQ(e.rows[1].list_index, 13);
  EXPECT_EQ(e.rows[1].cloud, "clear-sky");
  EXPECT_EQ(e.rows[1].random, 0.0);
  EXPECT_EQ(e.rows[1].amf, 17.5);
  EXPECT_TRUE(std::isnan(e.rows[1].start));
  EXPECT_EQ(e.folder, dir.path().string());
}

TEST(GeomsInputs, AProfileAtTheLayers) {
  // Pressure falling tenfold in 10 km, temperature 5 K a km: at 0.5 km 1000 hPa 10^-0.05 and
  // 287.5 K, at 9.5 km 1000 hPa 10^-0.95 and 242.5 K; above 10 km nothing.
  testing::TempDir dir;
  testing::write_file(dir / "p.csv",
                      "temperature,altitude,pressure\n290,0,1000\n265,5,316.22776601683796\n240,10,100\n");
  const geoms::LayerProfile p = geoms::read_profile((dir / "p.csv").string(), "p.csv");
  EXPECT_NEAR(p.pressure[0], 891.2509381337456, 1e-9);
  EXPECT_NEAR(p.temperature[0], 287.5, 1e-12);
  EXPECT_NEAR(p.pressure[9], 112.20184543019634, 1e-9);
  EXPECT_NEAR(p.temperature[9], 242.5, 1e-12);
  EXPECT_NEAR(p.pressure[4], 1000.0 * std::pow(10.0, -0.45), 1e-9);
  for (std::size_t k = 10; k < geoms::layers; ++k) {
    EXPECT_TRUE(std::isnan(p.pressure[k])) << k;
    EXPECT_TRUE(std::isnan(p.temperature[k])) << k;
  }
  const struct {
    const char* text;
    const char* refusal;
  } refused[] = {
      {"altitude,pressure\n0,1000\n1,900\n", "p.csv, line 1: expected a column temperature, found none"},
      {"altitude,pressure,temperature,humidity\n",
       "p.csv, line 1: expected the columns altitude (km), pressure "
       "(hPa) and temperature (K), each once, found 'humidity'"},
      {"altitude,pressure,temperature\n0,1000,290\n0,900,280\n",
       "p.csv, line 3: expected altitudes that rise, found 0 km after 0 km"},
      {"altitude,pressure,temperature\n0,-3,290\n1,900,280\n",
       "p.csv, line 2: expected a pressure in hPa, above 0, found '-3'"},
      {"altitude,pressure,temperature\n0,1000,290\n",
       "p.csv: expected at least two rows of altitude, pressure and "
       "temperature, found 1"},
  };
  for (const auto& r : refused) {
    testing::write_file(dir / "p.csv", r.text);
    try {
      geoms::read_profile((dir / "p.csv").string(), "p.csv");
      ADD_FAILURE() << "taken: " << r.text;
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), r.refusal);
    }
  }
}

}  // namespace
}  // namespace o3avk

#endif
