// netCDF-3 files cut short: the size their header needs, worked out by hand for small files the
// netCDF library writes in each of the three forms and for forged headers.

#include <gtest/gtest.h>

#if O3AVK_HAVE_NETCDF

#include <netcdf.h>

#include <cstdint>
#include <filesystem>
#include <string>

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

enum class Layout {
  tiny,     // dim = 5; short vx(dim), the format's own example
  records,  // time unlimited, x = 5; short vx(x); double t(time); short s(time, x)
  single,   // time unlimited; short s(time): one record variable, its records not padded
};

void write_layout(const fs::path& path, int format, Layout layout, std::size_t records) {
  int nc = 0, time = 0, x = 0, vx = 0, t = 0, s = 0;
  ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER | format, &nc), NC_NOERR);
  if (layout != Layout::tiny) nc_def_dim(nc, "time", NC_UNLIMITED, &time);
  if (layout != Layout::single) nc_def_dim(nc, layout == Layout::tiny ? "dim" : "x", 5, &x);
  if (layout != Layout::single) nc_def_var(nc, "vx", NC_SHORT, 1, &x, &vx);
  if (layout == Layout::records) nc_def_var(nc, "t", NC_DOUBLE, 1, &time, &t);
  const int sdims[] = {time, x};
  if (layout != Layout::tiny) nc_def_var(nc, "s", NC_SHORT, layout == Layout::records ? 2 : 1, sdims, &s);
  ASSERT_EQ(nc_enddef(nc), NC_NOERR);
  const short values[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9};
  const double times[] = {7305.5, 7306.5, 7307.5};
  if (layout != Layout::single) nc_put_var_short(nc, vx, values);
  const std::size_t start[] = {0, 0}, count[] = {records, 5};
  if (layout == Layout::records && records > 0) nc_put_vara_double(nc, t, start, count, times);
  if (layout != Layout::tiny && records > 0) nc_put_vara_short(nc, s, start, count, values);
  ASSERT_EQ(nc_close(nc), NC_NOERR);
}

// The sizes by the format's layout: a header of 4-byte fields (8-byte counts and lengths in
// CDF-5, 8-byte offsets in CDF-2 and CDF-5), then the fixed variables padded to 4 bytes, then
// the records. tiny: 80 + 12 (CDF-1), 84 + 12, 128 + 12 (CDF-5). records: a header of 168, 180
// or 276 bytes, vx's 12, and records of 8 + 12 bytes. single: a header of 80 (CDF-1) or 128
// bytes (CDF-5) and records of 2 bytes, where padding them would make 12.
TEST(Truncated, TheSizesOfTheThreeForms) {
  testing::TempDir dir;
  const struct {
    const char* name;
    int format, version;
    Layout layout;
    std::size_t records;
    std::uint64_t size;
  } cases[] = {
      {"CDF-1 tiny", NC_CLASSIC_MODEL, 1, Layout::tiny, 0, 92},
      {"CDF-2 tiny", NC_64BIT_OFFSET, 2, Layout::tiny, 0, 96},
      {"CDF-5 tiny", NC_64BIT_DATA, 5, Layout::tiny, 0, 140},
      {"CDF-1 three records", NC_CLASSIC_MODEL, 1, Layout::records, 3, 168 + 12 + 3 * 20},
      {"CDF-2 three records", NC_64BIT_OFFSET, 2, Layout::records, 3, 180 + 12 + 3 * 20},
      {"CDF-5 three records", NC_64BIT_DATA, 5, Layout::records, 3, 276 + 12 + 3 * 20},
      {"CDF-1 no record", NC_CLASSIC_MODEL, 1, Layout::records, 0, 168 + 12},
      {"CDF-5 no record", NC_64BIT_DATA, 5, Layout::records, 0, 276 + 12},
      {"CDF-1 one record variable", NC_CLASSIC_MODEL, 1, Layout::single, 3, 80 + 3 * 2},
      {"CDF-5 one record variable", NC_64BIT_DATA, 5, Layout::single, 3, 128 + 3 * 2},
  };
  for (const auto& c : cases) {
    const fs::path path = dir / "f.nc";
    write_layout(path, c.format, c.layout, c.records);
    const product::ClassicSize whole = product::classic_size(path.string(), "f.nc");
    EXPECT_EQ(whole.version, c.version) << c.name;
    EXPECT_EQ(whole.size, c.size) << c.name;  // as the library wrote it
    EXPECT_EQ(whole.needed, c.size) << c.name;
    EXPECT_FALSE(whole.truncated() || whole.header_cut || whole.streaming) << c.name;
    EXPECT_EQ(refusal(path, "f.nc"), "") << c.name;
    fs::resize_file(path, c.size - 1);
    EXPECT_EQ(refusal(path, "f.nc"), cut_line("f.nc", c.size - 1, c.size)) << c.name;
  }
}

// A number as `bytes` big-endian bytes; those beyond its 64 bits (an absent list's 12 in CDF-5)
// are 0, with no shift as wide as the number.
std::string be(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(i < 8 ? value >> (8 * i) & 0xFF : 0);
  return out;
}
// A name as the header holds it: its length (4 bytes, 8 in CDF-5) and its bytes padded to 4.
std::string name(const std::string& text, int count) {
  return be(text.size(), count) + text + std::string((4 - text.size() % 4) % 4, '\0');
}
const std::string cdf1 = std::string("CDF\x01", 4), cdf2 = std::string("CDF\x02", 4), cdf5 = std::string("CDF\x05", 4);
const std::string absent = be(0, 8), absent5 = be(0, 12);  // a list not present

// Headers forged by hand: sizes that only 64 bits hold, sizes beyond them, counts of elements
// the file lacks (none of them allocated or looped over beyond the file), damaged headers, the
// number of records left open; and files that are no netCDF-3 file at all.
TEST(Truncated, ForgedAndDamagedHeaders) {
  testing::TempDir dir;
  const std::string max = std::to_string(~std::uint64_t{0});
  // A variable of 2^40 doubles begins at byte 128, right after its header: 128 + 2^43 bytes.
  const std::string huge = cdf5 + be(0, 8) + be(10, 4) + be(1, 8) + name("d", 8) + be(std::uint64_t{1} << 40, 8) +
                           absent5 + be(11, 4) + be(1, 8) + name("v", 8) + be(1, 8) + be(0, 8) + absent5 + be(6, 4) +
                           be(0, 8) + be(128, 8);
  // Doubles along two dimensions of 2^32 - 1: more than 2^64 bytes.
  const std::string beyond = cdf2 + be(0, 4) + be(10, 4) + be(2, 4) + name("a", 4) + be(0xFFFFFFFF, 4) + name("b", 4) +
                             be(0xFFFFFFFF, 4) + absent + be(11, 4) + be(1, 4) + name("v", 4) + be(2, 4) + be(0, 4) +
                             be(1, 4) + absent + be(6, 4) + be(0, 4) + be(0, 8);
  // A global attribute of 2^31 - 1 doubles whose values would end at 40 + 8 (2^31 - 1).
  const std::string values =
      cdf1 + be(0, 4) + absent + be(12, 4) + be(1, 4) + name("a", 4) + be(6, 4) + be(0x7FFFFFFF, 4);
  // 2^32 - 1 dimensions, one of them in the file: the next name's length would end at 32.
  const std::string dimensions = cdf1 + be(0, 4) + be(10, 4) + be(0xFFFFFFFF, 4) + name("d", 4) + be(1, 4);
  // 2^64 - 1 doubles of an attribute in CDF-5.
  const std::string endless =
      cdf5 + be(0, 8) + absent5 + be(12, 4) + be(1, 8) + name("a", 8) + be(6, 4) + be(~std::uint64_t{0}, 8);
  // 65 MiB of text in a global attribute, in a file of 70 MiB.
  const std::string long_header =
      cdf1 + be(0, 4) + absent + be(12, 4) + be(1, 4) + name("a", 4) + be(2, 4) + be(std::uint64_t{65} << 20, 4);
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t size;  // 0: the bytes alone
    std::string refused;
  } cases[] = {
      {"2^40 doubles", huge, 0, cut_line("f.nc", 128, 128 + (std::uint64_t{8} << 40))},
      {"beyond 64 bits", beyond, 0,
       "f.nc: is truncated: " + std::to_string(beyond.size()) + " bytes, where its header needs more than " + max},
      {"values past the end", values, 0, "f.nc: is truncated: 40 bytes, where its header needs at least 17179869216"},
      {"dimensions past the end", dimensions, 0, "f.nc: is truncated: 28 bytes, where its header needs at least 32"},
      {"values beyond 64 bits", endless, 0, "f.nc: is truncated: 60 bytes, where its header needs more than " + max},
      {"cut in the number of records", cdf1 + be(0, 2), 0,
       "f.nc: is truncated: 6 bytes, where its header needs at least 8"},
      {"a header beyond 64 MiB", long_header, std::uint64_t{70} << 20,
       "f.nc: has a damaged netCDF-3 header: it runs past 64 MiB (at byte 40)"},
      {"CDF-5's ubyte in CDF-1", cdf1 + be(0, 4) + absent + be(12, 4) + be(1, 4) + name("a", 4) + be(7, 4) + be(0, 4),
       0, "f.nc: has a damaged netCDF-3 header: the type 7, which the format lacks (at byte 32)"},
      {"an undefined dimension",
       cdf1 + be(0, 4) + absent + absent + be(11, 4) + be(1, 4) + name("v", 4) + be(1, 4) + be(3, 4) + absent +
           be(6, 4) + be(8, 4) + be(64, 4),
       0, "f.nc: has a damaged netCDF-3 header: variable 0 along dimension 3 of 0 (at byte 44)"},
      {"variables for dimensions", cdf1 + be(0, 4) + be(11, 4) + be(1, 4), 0,
       "f.nc: has a damaged netCDF-3 header: a list tagged 11 where dimensions belong (at byte 8)"},
      // No netCDF-3 file: HARP says what it is.
      {"empty", "", 0, ""},
      {"a magic cut short", "CDF", 0, ""},
      {"CDF-3", std::string("CDF\x03", 4) + be(0, 28), 0, ""},
      {"HDF5", std::string("\x89HDF\r\n\x1a\n", 8), 0, ""},
  };
  for (const auto& c : cases) {
    const fs::path path = dir / "f.nc";
    testing::write_file(path, c.bytes);
    if (c.size != 0) fs::resize_file(path, c.size);
    EXPECT_EQ(refusal(path, "f.nc"), c.refused) << c.name;
  }
  EXPECT_EQ(product::classic_size((dir / "f.nc").string(), "f.nc").version, 0);
  EXPECT_EQ(refusal(dir.path(), "dir"), "");  // a folder, for HARP to refuse

  // The number of records left open (STREAMING): the records are those the file's length holds,
  // and a record begun is a whole one; HARP's library would read 2^32 - 1 of them.
  write_layout(dir / "f.nc", NC_CLASSIC_MODEL, Layout::records, 3);
  std::string open = testing::read_file(dir / "f.nc");
  open.replace(4, 4, be(0xFFFFFFFF, 4));
  testing::write_file(dir / "f.nc", open);
  const product::ClassicSize streaming = product::classic_size((dir / "f.nc").string(), "f.nc");
  EXPECT_TRUE(streaming.streaming);
  EXPECT_EQ(streaming.needed, 240u);
  EXPECT_EQ(refusal(dir / "f.nc", "f.nc"),
            "f.nc: has a netCDF-3 header that leaves the number of records open (streaming), which the netCDF "
            "library reads as 4294967295 records, past the file's end");
  fs::resize_file(dir / "f.nc", 230);  // in the third record
  EXPECT_EQ(refusal(dir / "f.nc", "f.nc"), cut_line("f.nc", 230, 240));
  fs::resize_file(dir / "f.nc", 175);  // in vx, before the records
  EXPECT_EQ(refusal(dir / "f.nc", "f.nc"), cut_line("f.nc", 175, 180));
}

}  // namespace
}  // namespace o3avk

#endif
