// netCDF-4 files in HARP's conventions, as xarray and netCDF4-python write them: read through
// their netCDF-3 copy, they give the samples of the same content written as netCDF-3, and the
// copy leaves nothing behind.

#include <gtest/gtest.h>

#if O3AVK_HAVE_HARP && O3AVK_HAVE_NETCDF

#include <netcdf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compare/classic_copy.hpp"
#include "compare/correlative.hpp"
#include "files/errors.hpp"
#include "support.hpp"
#include "synth.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;

// TMPDIR pointed at a folder of the test's for as long as it lives.
class TmpdirAt {
 public:
  explicit TmpdirAt(const fs::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    fs::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TmpdirAt() { old_ ? ::setenv("TMPDIR", old_->c_str(), 1) : ::unsetenv("TMPDIR"); }
  TmpdirAt(const TmpdirAt&) = delete;
  TmpdirAt& operator=(const TmpdirAt&) = delete;

 private:
  std::optional<std::string> old_;
};

enum class Form { netcdf3, netcdf4, netcdf4_classic };

void put_text(int nc, int var, const char* name, const std::string& value) {
  nc_put_att_text(nc, var, name, value.size(), value.data());
}
// A string attribute: NC_STRING in netCDF-4, text where the file has no strings.
void put_strings(int nc, int var, const char* name, Form form, const std::vector<const char*>& values) {
  if (form == Form::netcdf4) {
    nc_put_att_string(nc, var, name, values.size(), const_cast<const char**>(values.data()));
    return;
  }
  std::string joined;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += values[i];
  }
  put_text(nc, var, name, joined);
}

// Ozone profiles in HARP's conventions, at levels of altitude, 10 minutes after each of `times`
// (days since 2000-01-01) and 0.05 degrees north of (lat, lon), with a validity flag (1 for the
// second sample) and the site's name ("Sodankyla" for the third, "Pieve" for the others). As a
// user writes them with netCDF-4's own types: the time as int64 seconds since 2020-01-01, the
// flag as ubyte (its fill value 255), the name as a string, some attributes as strings; in
// netCDF-3 and netCDF-4 classic their counterparts: double seconds, byte, char along string_9.
void write_profiles(const fs::path& path, Form form, const std::vector<double>& times, double lat, double lon) {
  const int mode = form == Form::netcdf3   ? NC_64BIT_OFFSET
                   : form == Form::netcdf4 ? NC_NETCDF4
                                           : NC_NETCDF4 | NC_CLASSIC_MODEL;
  const bool nc4 = form == Form::netcdf4;
  int nc = 0, time = 0, vertical = 0, chars = 0;
  ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | mode, &nc), NC_NOERR);
  put_strings(nc, NC_GLOBAL, "Conventions", form, {"HARP-1.0"});
  put_strings(nc, NC_GLOBAL, "history", form, {"2020-02-01 written", "2020-02-02 filtered"});
  nc_def_dim(nc, "time", NC_UNLIMITED, &time);
  nc_def_dim(nc, "vertical", 20, &vertical);
  if (!nc4) nc_def_dim(nc, "string_9", 9, &chars);
  auto define = [&](const char* name, nc_type type, std::vector<int> dims, const char* units) {
    int id = 0;
    EXPECT_EQ(nc_def_var(nc, name, type, static_cast<int>(dims.size()), dims.data(), &id), NC_NOERR) << name;
    if (units != nullptr) put_strings(nc, id, "units", form, {units});
    return id;
  };
  const int dt = define("datetime", nc4 ? NC_INT64 : NC_DOUBLE, {time}, "s since 2020-01-01");
  const int la = define("latitude", NC_DOUBLE, {time}, "degree_north");
  const int lo = define("longitude", NC_DOUBLE, {time}, "degree_east");
  const int al = define("altitude", NC_DOUBLE, {vertical}, "km");
  const int o3 = define("O3_number_density", NC_DOUBLE, {time, vertical}, "molec/cm3");
  put_strings(nc, o3, "description", form, {"ozone at the levels"});
  const int va = define("validity", nc4 ? NC_UBYTE : NC_BYTE, {time}, nullptr);
  if (nc4) {
    const unsigned char fill = 255;
    nc_put_att_ubyte(nc, va, "_FillValue", NC_UBYTE, 1, &fill);
  }
  const int si =
      nc4 ? define("site_name", NC_STRING, {time}, nullptr) : define("site_name", NC_CHAR, {time, chars}, nullptr);
  ASSERT_EQ(nc_enddef(nc), NC_NOERR);
  const std::size_t n = times.size();
  std::vector<long long> seconds;
  std::vector<double> lats(n, lat + 0.05), lons(n, lon), altitude, density;
  std::vector<signed char> validity;
  std::vector<const char*> names;
  for (std::size_t i = 0; i < n; ++i) {
    seconds.push_back(std::llround((times[i] - 7305.0) * 86400.0) + 600);
    validity.push_back(i == 1 ? 1 : 0);
    names.push_back(i == 2 ? "Sodankyla" : "Pieve");
    for (int k = 0; k < 20; ++k)
      density.push_back(4e12 * std::exp(-std::pow((2.5 * k - 22.0 - static_cast<double>(i % 3)) / 7.0, 2)) + 1e10);
  }
  for (int k = 0; k < 20; ++k) altitude.push_back(2.5 * k);
  const std::size_t start[] = {0, 0}, count[] = {n, 20};
  if (nc4) {
    nc_put_vara_longlong(nc, dt, start, count, seconds.data());
    std::vector<unsigned char> flags(validity.begin(), validity.end());
    nc_put_vara_uchar(nc, va, start, count, flags.data());
    nc_put_vara_string(nc, si, start, count, names.data());
  } else {
    const std::vector<double> as_double(seconds.begin(), seconds.end());
    nc_put_vara_double(nc, dt, start, count, as_double.data());
    nc_put_vara_schar(nc, va, start, count, validity.data());
    std::vector<char> text(n * 9, '\0');
    for (std::size_t i = 0; i < n; ++i) std::memcpy(text.data() + 9 * i, names[i], std::strlen(names[i]));
    const std::size_t text_count[] = {n, 9};
    nc_put_vara_text(nc, si, start, text_count, text.data());
  }
  nc_put_vara_double(nc, la, start, count, lats.data());
  nc_put_vara_double(nc, lo, start, count, lons.data());
  nc_put_var_double(nc, al, altitude.data());
  nc_put_vara_double(nc, o3, start, count, density.data());
  ASSERT_EQ(nc_close(nc), NC_NOERR);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const std::vector<double> four_days = {7305.3, 7306.3, 7307.3, 7308.3};

// The same content as netCDF-3, netCDF-4 (int64, ubyte, strings) and netCDF-4 classic: the same
// samples, bit for bit, through a filter on the ubyte flag and the string; no copy left behind.
TEST(ClassicCopy, TheSameSamplesAsNetcdf3) {
  testing::TempDir dir;
  const TmpdirAt tmp(dir / "tmp");
  const char* filter = "validity == 0;site_name == \"Pieve\"";
  std::vector<compare::CorrelativeFile> read;
  for (const Form form : {Form::netcdf3, Form::netcdf4, Form::netcdf4_classic}) {
    const fs::path path = dir / ("profiles" + std::to_string(static_cast<int>(form)) + ".nc");
    write_profiles(path, form, four_days, 45.5, 11.9);
    read.push_back(compare::read_correlative(path.string(), path.filename().string(), filter));
    EXPECT_TRUE(testing::names_in(dir / "tmp").empty()) << static_cast<int>(form);
  }
  // Worked out: the second sample is not valid, the third at Sodankyla; the times 10 minutes
  // after 7:12 UT, the densities as written.
  const std::vector<compare::Sample>& base = read[0].samples;
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(base[0].index, 0u);
  EXPECT_EQ(base[1].index, 3u);
  EXPECT_NEAR(base[0].datetime, 7305.3 + 10.0 / 1440.0, 1e-9);
  EXPECT_NEAR(base[1].datetime, 7308.3 + 10.0 / 1440.0, 1e-9);
  EXPECT_EQ(base[1].latitude, 45.5 + 0.05);
  ASSERT_EQ(base[1].profile.density.size(), 20u);
  EXPECT_EQ(base[1].profile.altitude[8], 20.0);
  EXPECT_EQ(base[1].profile.density[8], 4e12 * std::exp(-std::pow((20.0 - 22.0) / 7.0, 2)) + 1e10);
  for (std::size_t f = 1; f < read.size(); ++f) {
    const std::vector<compare::Sample>& other = read[f].samples;
    ASSERT_EQ(other.size(), base.size()) << f;
    EXPECT_EQ(read[f].warnings, read[0].warnings) << f;
    for (std::size_t i = 0; i < base.size(); ++i) {
      const compare::Sample &a = base[i], &b = other[i];
      EXPECT_EQ(a.index, b.index) << f << " " << i;
      EXPECT_TRUE(same_bits(a.datetime, b.datetime) && same_bits(a.latitude, b.latitude) &&
                  same_bits(a.longitude, b.longitude))
          << f << " " << i;
      EXPECT_TRUE(same_bits(a.profile.lower, b.profile.lower) && same_bits(a.profile.upper, b.profile.upper) &&
                  same_bits(a.profile.column, b.profile.column) && same_bits(a.profile.altitude, b.profile.altitude) &&
                  same_bits(a.profile.density, b.profile.density))
          << f << " " << i;
    }
  }
}

// The copy as HARP's netCDF-3 form has it: widened types, the fill value in the widened type,
// strings along string_<longest>, string attributes one a line, the unlimited time fixed; the
// file the user's alone, in TMPDIR, and gone with the copy.
TEST(ClassicCopy, TheCopysForm) {
  testing::TempDir dir;
  const TmpdirAt tmp(dir / "tmp");
  write_profiles(dir / "profiles.nc", Form::netcdf4, four_days, 45.5, 11.9);
  EXPECT_TRUE(compare::is_hdf5((dir / "profiles.nc").string()));
  std::string copied;
  {
    const compare::ClassicCopy copy((dir / "profiles.nc").string(), "profiles.nc");
    copied = copy.path();
    EXPECT_EQ(fs::path(copied).parent_path(), dir / "tmp");
    EXPECT_FALSE(compare::is_hdf5(copied));
    struct stat status {};
    ASSERT_EQ(::stat(copied.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(copy.shown_in("cannot open " + copied + " (" + copied + ")"), "cannot open profiles.nc (profiles.nc)");

    int nc = 0, format = 0, unlimited = 0, var = 0, rank = 0, dims[2] = {};
    ASSERT_EQ(nc_open(copied.c_str(), NC_NOWRITE, &nc), NC_NOERR);
    nc_inq_format(nc, &format);
    EXPECT_EQ(format, NC_FORMAT_64BIT_OFFSET);
    nc_inq_unlimdim(nc, &unlimited);
    EXPECT_EQ(unlimited, -1);
    auto type_of = [nc](const char* name) {
      int id = -1;
      nc_type type = NC_NAT;
      nc_inq_varid(nc, name, &id);
      nc_inq_vartype(nc, id, &type);
      return type;
    };
    EXPECT_EQ(type_of("datetime"), NC_DOUBLE);
    EXPECT_EQ(type_of("validity"), NC_SHORT);
    EXPECT_EQ(type_of("site_name"), NC_CHAR);
    ASSERT_EQ(nc_inq_varid(nc, "validity", &var), NC_NOERR);
    nc_type fill_type = NC_NAT;
    short fill = 0;
    nc_inq_atttype(nc, var, "_FillValue", &fill_type);
    nc_get_att_short(nc, var, "_FillValue", &fill);
    EXPECT_EQ(fill_type, NC_SHORT);
    EXPECT_EQ(fill, 255);
    ASSERT_EQ(nc_inq_varid(nc, "site_name", &var), NC_NOERR);
    nc_inq_varndims(nc, var, &rank);
    ASSERT_EQ(rank, 2);
    nc_inq_vardimid(nc, var, dims);
    char name[NC_MAX_NAME + 1] = {};
    std::size_t length = 0;
    nc_inq_dim(nc, dims[0], name, &length);
    EXPECT_EQ(std::string(name) + " " + std::to_string(length), "time 4");
    nc_inq_dim(nc, dims[1], name, &length);
    EXPECT_EQ(std::string(name) + " " + std::to_string(length), "string_9 9");
    std::string text(36, ' ');
    nc_get_var_text(nc, var, text.data());
    EXPECT_EQ(text, std::string("Pieve\0\0\0\0Pieve\0\0\0\0SodankylaPieve\0\0\0\0", 36));
    auto attribute = [nc](int id, const char* att) {
      std::size_t size = 0;
      nc_inq_attlen(nc, id, att, &size);
      std::string value(size, ' ');
      nc_get_att_text(nc, id, att, value.data());
      return value;
    };
    EXPECT_EQ(attribute(NC_GLOBAL, "history"), "2020-02-01 written\n2020-02-02 filtered");
    EXPECT_EQ(attribute(NC_GLOBAL, "Conventions"), "HARP-1.0");
    nc_inq_varid(nc, "O3_number_density", &var);
    EXPECT_EQ(attribute(var, "units"), "molec/cm3");
    nc_close(nc);
  }
  EXPECT_FALSE(fs::exists(copied));
  EXPECT_TRUE(testing::names_in(dir / "tmp").empty());
}

// A netCDF-4 file with its variables in a group only, and one HARP refuses in its copy (no
// Conventions), each in one line naming the file as shown, never the copy; no copy left behind.
TEST(ClassicCopy, RefusedInOneLine) {
  testing::TempDir dir;
  const TmpdirAt tmp(dir / "tmp");
  int nc = 0, group = 0, time = 0, var = 0;
  ASSERT_EQ(nc_create((dir / "grouped.nc").c_str(), NC_NETCDF4, &nc), NC_NOERR);
  put_text(nc, NC_GLOBAL, "Conventions", "HARP-1.0");
  nc_def_grp(nc, "PRODUCT", &group);
  nc_def_dim(group, "time", 1, &time);
  nc_def_var(group, "datetime", NC_DOUBLE, 1, &time, &var);
  ASSERT_EQ(nc_close(nc), NC_NOERR);
  write_profiles(dir / "unconventional.nc", Form::netcdf4, four_days, 45.5, 11.9);
  ASSERT_EQ(nc_open((dir / "unconventional.nc").c_str(), NC_WRITE, &nc), NC_NOERR);
  nc_redef(nc);
  nc_del_att(nc, NC_GLOBAL, "Conventions");
  ASSERT_EQ(nc_close(nc), NC_NOERR);

  const struct {
    const char* file;
    const char* filter;
    std::string message;
  } refused[] = {
      {"grouped.nc", "", "grouped.nc: holds its variables in groups, which HARP's conventions do not have"},
      {"unconventional.nc", "",
       "unconventional.nc: cannot be read as a HARP product (netCDF-4, read through a netCDF-3 copy): "
       "unconventional.nc: unsupported product"},
  };
  for (const auto& r : refused) {
    try {
      compare::read_correlative((dir / r.file).string(), r.file, r.filter);
      ADD_FAILURE() << r.file << ": no failure";
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
    EXPECT_TRUE(testing::names_in(dir / "tmp").empty()) << r.file;
  }
}

// The program's comparison from a model folder in netCDF-3 and from the same folder copied to
// netCDF-4 by nccopy: the same table and the same summary, and no copy left in TMPDIR.
TEST(ClassicCopy, TheProgramsComparison) {
  if (!testing::have("nccopy")) GTEST_SKIP() << "netcdf-bin's nccopy is not installed";
  testing::TempDir dir;
  synth::Options o;
  o.latitude = 45.5;
  o.longitude = 11.9;
  std::string list;
  for (int d = 1; d <= 20; ++d) list += "2020 " + std::to_string(d) + ".3 " + std::to_string(250 + d) + "\n";
  testing::write_site_inputs(dir.path(), o, list);
  ASSERT_EQ(testing::run_in(dir.path(), O3AVK_BINARY, "--netcdf station.nc").status, 0);
  fs::create_directory(dir / "model");
  fs::create_directory(dir / "tmp");
  write_profiles(dir / "model/model.nc", Form::netcdf3, testing::nc_variable(dir / "station.nc", "datetime"), 45.5,
                 11.9);
  const std::string program = "TMPDIR='" + (dir / "tmp").string() + "' '" + O3AVK_COMPARE_BINARY + "'";
  const std::string args = "station.nc model -o out.nc --csv out.csv --time 1 --filter 'validity == 0'";
  const auto classic = testing::run_in(dir.path(), program, args);
  ASSERT_EQ(classic.status, 0) << classic.err;
  const std::string table = testing::read_file(dir / "out.csv");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 20);  // the header and the 19 valid samples

  ASSERT_EQ(testing::run_in(dir.path(), "nccopy -k nc4 model/model.nc model4.nc && mv model4.nc model/model.nc").status,
            0);
  ASSERT_TRUE(compare::is_hdf5((dir / "model/model.nc").string()));
  const auto enhanced = testing::run_in(dir.path(), program, args);
  ASSERT_EQ(enhanced.status, 0) << enhanced.err;
  EXPECT_EQ(enhanced.out, classic.out);
  EXPECT_EQ(enhanced.err, classic.err);
  EXPECT_EQ(testing::read_file(dir / "out.csv"), table);
  EXPECT_TRUE(testing::names_in(dir / "tmp").empty());
}

}  // namespace
}  // namespace o3avk

#endif
