#pragma once
// The run as a netCDF product, beside the two text files: the measurements' kernels and
// profiles in full double precision, following the HARP data format conventions (HARP-1.0), in
// the classic data model and the 64-bit-offset format (CDF-2), which every netCDF reader and
// HARP's netCDF-3 reader take. A layer without a value is NaN, as HARP marks a missing value.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "driver/output_pair.hpp"
#include "driver/run_inputs.hpp"
#include "evaluate/stages.hpp"

namespace o3avk::driver {

// Whether this build can write netCDF products (it is built with the netCDF library's header;
// the library itself is loaded when a product is created).
bool netcdf_available();

struct NetcdfLibrary;

// How the measurements' values reach the file. The library makes the header and the constant
// variables either way. `direct` then writes each chunk's records itself, from the thread that
// made them, in the layout the library has set (big-endian doubles, one record after another):
// as fast as writing the bytes. `library` hands them to the library in list order, and the file
// it makes in memory is written whole at the end: the straightforward way, which the tests hold
// the direct writer's files against, byte for byte.
enum class ProductWriter { direct, library };

class NetcdfProduct {
 public:
  // Writes the product into `file` (the output's temporary, empty, which must outlive the
  // product): everything but the measurements' values now, unless the library writes it all.
  // An InputError names `display_name`.
  NetcdfProduct(const PendingFile& file, std::string display_name, const RunInputs& in, const RunOptions& options,
                ProductWriter writer = ProductWriter::direct);
  ~NetcdfProduct();  // closes the file unfinished, unless close() did
  NetcdfProduct(const NetcdfProduct&) = delete;
  NetcdfProduct& operator=(const NetcdfProduct&) = delete;

  // The values of measurements [first, first + count): each one's time, its column, the albedo
  // it used, its kernel and profile. Safe to call from several threads; they take turns.
  void write(std::size_t first, const Measurement* measurements, const evaluate::Record* records, std::size_t count);

  // Completes the file; a failure is an InputError.
  void close();

 private:
  // The values of consecutive measurements, as the file holds them.
  struct Values {
    std::vector<double> datetime, day, year, column, albedo, avk, prof;  // avk, prof: 60 a measurement
    std::size_t size() const { return datetime.size(); }
    void resize(std::size_t n);
    void append(const Values& more);
    void clear();
  };
  static constexpr std::size_t batch_records = 4096;
  static constexpr std::size_t record_bytes = (5 + 2 * 60) * sizeof(double);
  void check(int status) const;  // a library call's failure as an InputError
  void put_batch();
  void write_records(std::size_t first, const Values& values);
  void read_layout(const std::vector<unsigned char>& header);
  // Ends the library's work on the file made in memory and gives its bytes.
  std::vector<unsigned char> close_in_memory();

  // Where the direct writer puts a record's values: the records' start, a record's size, and
  // each record variable's place in a record.
  struct Layout {
    std::uint64_t records_begin = 0;
    std::uint64_t record_size = 0;
    std::uint64_t datetime = 0, day = 0, year = 0, column = 0, albedo = 0, avk = 0, prof = 0;
  };
  const PendingFile* file_;
  std::string display_name_;
  evaluate::RunConstants constants_;
  ProductWriter writer_;
  std::size_t n_measurements_ = 0;
  const NetcdfLibrary* library_ = nullptr;  // the library's functions, loaded by the constructor
  int ncid_ = -1;                          // the library's handle, while it writes
  int datetime_ = -1, day_ = -1, year_ = -1, column_ = -1, albedo_ = -1, avk_ = -1, prof_ = -1;
  std::mutex mutex_;
  std::map<std::size_t, Values> staged_;  // chunks not yet in the batch, by their first measurement
  bool flushing_ = false;                 // a thread is taking chunks into the batch
  Values batch_;                          // measurements from batch_first_ on
  std::size_t batch_first_ = 0;
  Layout layout_;
};

}  // namespace o3avk::driver
