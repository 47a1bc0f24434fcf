#pragma once
// netCDF-3 files (CDF-1 classic, CDF-2 64-bit offset, CDF-5 64-bit data) cut short, by a copy or
// a download that stopped: the netCDF library reads what lies past the end of a file as zeros, so
// that half a station product reads as a whole one whose missing records fall on 2000-01-01
// with a column and a kernel of 0. The header says how long the file must be, and every reader
// of a product or of a file HARP imports (the comparison, the delivery file) refuses a file
// shorter than that before the library reads it.

#include <cstdint>
#include <optional>
#include <string>

namespace o3avk::product {

// What the header of a netCDF-3 file says of the file's size.
struct ClassicSize {
  int version = 0;         // 1, 2 or 5 (CDF-1, CDF-2, CDF-5); 0: not a netCDF-3 file
  std::uint64_t size = 0;  // the file's size in bytes
  // The bytes the file needs: its header, its fixed variables and its records. Nothing where
  // that is more than 2^64 - 1. Where `header_cut`, the header runs past the file's end and this
  // is the end of its first part that does not fit: the least the file needs.
  std::optional<std::uint64_t> needed;
  bool header_cut = false;
  // The header leaves the number of records open (STREAMING): `needed` then counts the records
  // the file's length holds, a record begun as a whole one.
  bool streaming = false;

  bool truncated() const { return version != 0 && (!needed || *needed > size); }
};

// Reads the header of `path` in pieces of 64 KiB, names, attribute values and padding passed
// over unread, at most 64 MiB of it. A path that cannot be opened, or that is not a regular file
// beginning with CDF\1, CDF\2 or CDF\5, is version 0, for its reader to say what it is. An IoError
// in one line naming `shown` where the file cannot be read, or where its header is damaged:
// a list of another kind than its place requires, a type the format lacks, a variable along a
// dimension the header does not define, a header beyond 64 MiB.
ClassicSize classic_size(const std::string& path, const std::string& shown);

// Refuses, with an IoError in one line naming `shown`, a netCDF-3 file shorter than its header
// needs ("is truncated: N bytes, where its header needs M"), one whose header is damaged, and
// one whose header leaves the number of records open, which the netCDF library takes for the
// largest count there is (and a reader then asks for memory to match). Every other file passes.
void require_whole(const std::string& path, const std::string& shown);

}  // namespace o3avk::product
