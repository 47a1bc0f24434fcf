#pragma once
// The run as a netCDF product, beside the two text files: the measurements' kernels and
// profiles in full double precision, following the HARP data format conventions (HARP-1.0), in
// the classic data model and the 64-bit-offset format (CDF-2), which every netCDF reader and
// HARP's netCDF-3 reader take. A layer without a value is NaN, as HARP marks a missing value.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "evaluate/record.hpp"
#include "evaluate/run_constants.hpp"
#include "input/run_inputs.hpp"
#include "output/output_set.hpp"
#include "product/product_fields.hpp"
#include "product/product_order.hpp"

namespace o3avk::product {

struct NetcdfLibrary;

// How the measurements' values reach the file. The library makes the header and the constant
// variables either way. `direct` then writes each chunk's records itself, from the thread that
// made them, in the layout the library has set (big-endian doubles, one record after another):
// as fast as writing the bytes. `library` hands them to the library, one thread at a time, and
// the file it makes in memory is written whole at the end: the straightforward way, which the
// tests hold the direct writer's files against, byte for byte.
enum class ProductWriter { direct, library };

class NetcdfProduct {
 public:
  // Writes the product into `file` (the output's temporary, empty, which must outlive the
  // product): everything but the measurements' values now, unless the library writes it all.
  // The measurements go where `order` (of in.measurements) puts them; `in` and `order` must
  // outlive the product. An IoError names `display_name`.
  NetcdfProduct(const output::PendingFile& file, std::string display_name, const input::RunInputs& in,
                const ProductOrder& order, const Station& station, const std::string& command_line,
                ProductWriter writer = ProductWriter::direct);
  ~NetcdfProduct();  // closes the file unfinished, unless close() did
  NetcdfProduct(const NetcdfProduct&) = delete;
  NetcdfProduct& operator=(const NetcdfProduct&) = delete;

  // The values of measurements [first, first + count), the first of them the list's
  // measurement `first`. Safe to call from several threads at once, as is write_in_order.
  void write(std::size_t first, const input::Measurement* measurements, const evaluate::Record* records,
             std::size_t count);
  // The values of records [first_record, first_record + count), in the product's order: their
  // measurements, their records, and where the list holds them (ProductOrder::held).
  void write_in_order(std::size_t first_record, const std::uint32_t* list_positions,
                      const input::Measurement* measurements, const evaluate::Record* records, std::size_t count);

  // Completes the file; a failure is an IoError.
  void close();

 private:
  // The values of measurements, as the file holds them: for each variable of a measurement, in
  // the order the product defines them, its values one measurement after another.
  struct Values {
    std::size_t count = 0;
    std::vector<std::vector<double>> of;  // by record variable
    std::vector<std::uint32_t> records;   // the record of each
  };
  // A variable of each measurement: what it holds and, for the direct writer, its place in a
  // record of the file.
  struct RecordVariable {
    const ProductVariable* variable = nullptr;
    int id = -1;               // the library's
    std::uint64_t offset = 0;  // in a record
  };
  void check(int status) const;  // a library call's failure as an IoError
  // The header's parts, in the order the library takes them.
  struct Dimensions {
    int time = 0, vertical = 0, bounds = 0, corners = 0, characters = 0;
    std::size_t name_length = 1;  // of the station's name, at least 1
  };
  Dimensions define_dimensions(std::size_t name_length) const;
  void put_text(int var, const char* attribute, const std::string& value) const;
  std::vector<int> define_variables(const std::vector<ProductVariable>& variables, const Dimensions& dimensions);
  void put_attributes(const input::RunInputs& in, const Station& station, const std::string& command_line) const;
  void put_run_values(const std::vector<ProductVariable>& variables, const std::vector<int>& ids, const RunFacts& run,
                      std::size_t name_length) const;
  // The values of the measurements i < count the product holds, the list's measurement
  // list_index(i), and their records.
  template <class ListIndex>
  Values values_of(ListIndex list_index, const input::Measurement* measurements, const evaluate::Record* records,
                   std::size_t count) const;
  void put(const Values& values);
  void write_records(const Values& values);
  void read_layout(const std::vector<unsigned char>& header);
  // Ends the library's work on the file made in memory and gives its bytes.
  std::vector<unsigned char> close_in_memory();

  const output::PendingFile* file_;
  std::string display_name_;
  evaluate::RunConstants constants_;
  const input::RunSettings* settings_ = nullptr;  // in.settings
  const ProductOrder* order_ = nullptr;
  ProductWriter writer_;
  std::size_t n_records_ = 0;
  const NetcdfLibrary* library_ = nullptr;  // the library's functions, loaded by the constructor
  int ncid_ = -1;                           // the library's handle, while it writes
  std::vector<RecordVariable> records_;     // the variables of each measurement
  std::uint64_t records_begin_ = 0;         // where the direct writer's records start
  std::uint64_t record_size_ = 0;           // and the bytes of one
  std::mutex mutex_;                        // the library's turn
};

}  // namespace o3avk::product
