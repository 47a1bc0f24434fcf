// netCDF-3 files cut short: station products and correlative files cut anywhere refused in one
// line before HARP reads them as zeros, and every whole file the tool and its demonstration data
// make taken as it is (the sizes themselves: tests/product/classic_size_test.cpp).

#include <gtest/gtest.h>

#if O3AVK_HAVE_HARP && O3AVK_HAVE_NETCDF

#include <netcdf.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "compare/correlative.hpp"
#include "compare/harp_import.hpp"
#include "compare/station.hpp"
#include "files/errors.hpp"
#include "product/classic_size.hpp"
#include "support.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;

// The line require_whole refuses `path` with, "" where it takes it.
std::string refusal(const fs::path& path, const std::string& shown) {
  try {
    product::require_whole(path.string(), shown);
    return "";
  } catch (const IoError& e) {
    return e.what();
  }
}

std::string cut_line(const std::string& shown, std::uint64_t size, std::uint64_t needed) {
  return shown + ": is truncated: " + std::to_string(size) + " bytes, where its header needs " + std::to_string(needed);
}

// A station folder of the demonstration data (o3avk-synth --comparison) and its product.
void comparison_folder(const fs::path& dir) {
  ASSERT_EQ(testing::run_in(dir.parent_path(), O3AVK_SYNTH_BINARY, dir.filename().string() + " --comparison").status,
            0);
  ASSERT_EQ(testing::run_in(dir, O3AVK_BINARY, "--netcdf station.nc").status, 0);
}

// Where the records of a whole file that netCDF's library wrote begin, and where its fixed data
// does, by the library's own account of its variables: the file ends with numrecs records, each
// the record variables' sizes (padded to 4 bytes where there are several), and the fixed
// variables, padded, lie just before them.
struct Parts {
  std::uint64_t fixed = 0, records = 0;
};
Parts parts_of(const fs::path& path) {
  int nc = 0, variables = 0, unlimited = -1;
  EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &nc), NC_NOERR);
  nc_inq_nvars(nc, &variables);
  nc_inq_unlimdim(nc, &unlimited);
  std::size_t numrecs = 0;
  if (unlimited >= 0) nc_inq_dimlen(nc, unlimited, &numrecs);
  std::uint64_t fixed = 0, record = 0;
  int record_variables = 0;
  for (int v = 0; v < variables; ++v) {
    nc_type type = 0;
    int rank = 0, dims[NC_MAX_VAR_DIMS] = {};
    std::size_t bytes = 0;
    nc_inq_var(nc, v, nullptr, &type, &rank, dims, nullptr);
    nc_inq_type(nc, type, nullptr, &bytes);
    const bool is_record = rank > 0 && dims[0] == unlimited;
    for (int d = is_record ? 1 : 0; d < rank; ++d) {
      std::size_t length = 0;
      nc_inq_dimlen(nc, dims[d], &length);
      bytes *= length;
    }
    (is_record ? record : fixed) += (bytes + 3) / 4 * 4;
    record_variables += is_record ? 1 : 0;
  }
  nc_close(nc);
  EXPECT_NE(record_variables, 1) << path;  // (one alone would not be padded)
  const std::uint64_t size = fs::file_size(path);
  return {size - numrecs * record - fixed, size - numrecs * record};
}

// The station's product and a model file cut in their header, in their fixed data, in their
// records and one byte short: refused by the station's reader, by HARP's metadata and by the
// correlative's reader, as the program calls them, in one line naming the file as shown.
TEST(Truncated, StationAndCorrelativeFilesCut) {
  testing::TempDir top;
  const fs::path dir = top / "site";
  comparison_folder(dir);
  const fs::path station = dir / "station.nc", model = dir / "model/MODEL_O3_202001.nc";
  const Parts ours = parts_of(station), theirs = parts_of(model);
  const std::uint64_t size = fs::file_size(station), model_size = fs::file_size(model);
  ASSERT_LT(ours.records, size);
  ASSERT_EQ(theirs.records, model_size);  // no record dimension
  const struct {
    const char* where;
    fs::path whole;
    std::uint64_t cut;
    bool in_header;
  } cuts[] = {
      {"station: in the header", station, ours.fixed / 2, true},
      {"station: in the fixed data", station, (ours.fixed + ours.records) / 2, false},
      {"station: in the records", station, (ours.records + size) / 2, false},
      {"station: one byte short", station, size - 1, false},
      {"model: in the header", model, theirs.fixed / 2, true},
      {"model: in its data", model, (theirs.fixed + model_size) / 2, false},
      {"model: one byte short", model, model_size - 1, false},
  };
  for (const auto& c : cuts) {
    const fs::path path = dir / "cut.nc";
    const std::string shown = files::shown_token(path.string());
    testing::write_file(path, testing::read_file(c.whole).substr(0, c.cut));
    const product::ClassicSize read = product::classic_size(path.string(), shown);
    const std::uint64_t whole = fs::file_size(c.whole);
    ASSERT_EQ(read.header_cut, c.in_header) << c.where;
    ASSERT_TRUE(read.needed) << c.where;
    // A header cut short tells the least the file needs: more than it holds, less than the whole.
    const std::string line = c.in_header ? shown + ": is truncated: " + std::to_string(c.cut) +
                                               " bytes, where its header needs at least " + std::to_string(*read.needed)
                                         : cut_line(shown, c.cut, whole);
    if (c.in_header) {
      EXPECT_GT(*read.needed, c.cut) << c.where;
      EXPECT_LE(*read.needed, whole) << c.where;
    }
    std::vector<std::string> refused;
    auto catching = [&](auto reader) {
      try {
        reader();
        refused.push_back("");
      } catch (const IoError& e) {
        refused.push_back(e.what());
      }
    };
    if (c.whole == station) {
      catching([&] { compare::read_station({path.string()}, {shown}); });
    } else {
      catching([&] { compare::harp_metadata(path.string()); });
      catching([&] { compare::read_correlative(path.string(), shown, ""); });
    }
    for (const std::string& r : refused) EXPECT_EQ(r, line) << c.where;
  }
}

// The program on half a station product, and on a model file one byte short: one line, exit
// status 1, nothing written.
TEST(Truncated, TheProgram) {
  testing::TempDir top;
  const fs::path dir = top / "site";
  comparison_folder(dir);
  const std::string whole = testing::read_file(dir / "station.nc");
  testing::write_file(dir / "half.nc", whole.substr(0, whole.size() / 2));
  fs::create_directory(dir / "cut");
  fs::copy_file(dir / "model/MODEL_O3_202001.nc", dir / "cut/MODEL_O3_202001.nc");
  const std::uint64_t model = fs::file_size(dir / "cut/MODEL_O3_202001.nc");
  fs::resize_file(dir / "cut/MODEL_O3_202001.nc", model - 1);
  const auto before = testing::names_in(dir);
  const struct {
    const char* args;
    std::string err;
  } runs[] = {
      {"half.nc model -o out.nc --csv out.csv",
       "o3avk-compare: " + cut_line("half.nc", whole.size() / 2, whole.size()) + "\n"},
      {"station.nc cut -o out.nc --csv out.csv",
       "o3avk-compare: " + cut_line("cut/MODEL_O3_202001.nc", model - 1, model) + "\n"},
  };
  for (const auto& r : runs) {
    const auto run = testing::run_in(dir, O3AVK_COMPARE_BINARY, r.args);
    EXPECT_EQ(run.status, 1) << r.args;
    EXPECT_EQ(run.err, r.err) << r.args;
    EXPECT_EQ(run.out, "") << r.args;
    EXPECT_EQ(testing::names_in(dir), before) << r.args;
  }
}

// No false alarm: every file of the demonstration data (a satellite's files, a model's, the
// truth), the station's product and the comparison's own product need exactly the bytes they
// hold.
TEST(Truncated, WholeFilesPass) {
  testing::TempDir top;
  const fs::path dir = top / "site";
  comparison_folder(dir);
  ASSERT_EQ(testing::run_in(dir, O3AVK_COMPARE_BINARY, "station.nc model -o out.nc").status, 0);
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".nc") continue;
    const product::ClassicSize read = product::classic_size(entry.path().string(), "f.nc");
    EXPECT_EQ(read.version, 2) << entry.path();
    EXPECT_EQ(read.needed, entry.file_size()) << entry.path();
    EXPECT_FALSE(read.header_cut || read.streaming) << entry.path();
    EXPECT_EQ(refusal(entry.path(), "f.nc"), "") << entry.path();
    ++files;
  }
  EXPECT_GT(files, 366u);  // a satellite file a day of 2020, a model file a month, the truth, ours
}

}  // namespace
}  // namespace o3avk

#endif
