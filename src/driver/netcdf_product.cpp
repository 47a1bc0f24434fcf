/*
 * Turns chunks of evaluated measurements into a netCDF file, in one of two ways fixed at
 * construction. The constructor defines the header through the library and writes the constant
 * variables. For the direct writer it then closes the library's handle, reopens the file and
 * parses the header to learn where a record's values lie, so that write() can place bytes there
 * without a lock. For the library writer, write() parks chunks under the mutex until they can be
 * joined in list order into batches for put_batch(). close() comes last, after all write() calls
 * have returned, and stores the record count or the last batch.
 */
#include "driver/netcdf_product.hpp"

#include <cmath>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/netcdf_library.hpp"
#include "tables/nodes.hpp"
#include "textio/errors.hpp"

#if O3AVK_HAVE_NETCDF
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#endif

namespace o3avk::driver {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The seven vectors must grow together, because size() looks at datetime alone. avk and prof hold
// one row of n_layers values per measurement, so the row of measurement i starts at i * n_layers.
void NetcdfProduct::Values::resize(std::size_t n) {
  for (auto* v : {&datetime, &day, &year, &column, &albedo}) v->resize(n);
  avk.resize(n * tables::n_layers);
  prof.resize(n * tables::n_layers);
}

// Joining end to end keeps the rows of avk and prof whole, provided that `more` holds the
// measurements that directly follow those already here.
void NetcdfProduct::Values::append(const Values& more) {
  auto add = [](std::vector<double>& to, const std::vector<double>& from) { to.insert(to.end(), from.begin(), from.end()); };
  add(datetime, more.datetime), add(day, more.day), add(year, more.year), add(column, more.column);
  add(albedo, more.albedo), add(avk, more.avk), add(prof, more.prof);
}

// Emptying a vector keeps its capacity, so the batch that is filled next reuses the memory of the
// last one.
void NetcdfProduct::Values::clear() {
  for (auto* v : {&datetime, &day, &year, &column, &albedo, &avk, &prof}) v->clear();
}


#if O3AVK_HAVE_NETCDF

// Needs library_ to be set, since the message text comes from the library itself; the constructor
// therefore loads the library before its first checked call.
void NetcdfProduct::check(int status) const {
  if (status != NC_NOERR) throw InputError(display_name_ + ": cannot be written: " + library_->nc_strerror(status));
}

bool netcdf_available() { return true; }

NetcdfProduct::NetcdfProduct(const std::filesystem::path& path, std::string display_name, const RunInputs& in,
                             const RunOptions& options, ProductWriter writer)
    : display_name_(std::move(display_name)),
      constants_(in.constants),
      writer_(writer),
      n_measurements_(in.measurements.size()) {
  // The parameter display_name has been moved from by now, so messages must take the name from the
  // member.
  const std::string& name = display_name_;
  // The format counts records in 32 bits.
  if (n_measurements_ > 0xFFFFFFFFu)
    throw InputError(name + ": cannot be written: more measurements than the netCDF format's 4294967295 records");
  // The file exists (created exclusively as the temporary); the library takes it over.
  // The library's buffer holds a whole batch of records: the variables of a record lie side by
  // side in the file, and a batch is written one variable after the other, in list order, so
  // that each part of the file is written once.
  library_ = &netcdf_library(name);
  // The limit tested above is also what lets close() narrow the count to 32 bits without loss.
  const NetcdfLibrary& nc = *library_;
  // 4096 records of 1000 bytes make a buffer of 4,096,000 bytes.
  std::size_t buffer = batch_records * record_bytes;
  // NC_CLOBBER is needed because the file already exists. NC_64BIT_OFFSET selects the variant
  // whose magic number read_layout() insists on.
  check(nc.nc__create(path.c_str(), NC_CLOBBER | NC_64BIT_OFFSET, 0, &buffer, &ncid_));
  int old_fill = 0;
  // Without this the library would first write fill values into new records, and then the data
  // over them.
  check(nc.nc_set_fill(ncid_, NC_NOFILL, &old_fill));

  int time = 0, vertical = 0, bounds = 0;
  // Time is the record dimension: a record of every variable is small, so a list of any length
  // fits the format's limit on a variable's size.
  check(nc.nc_def_dim(ncid_, "time", NC_UNLIMITED, &time));
  check(nc.nc_def_dim(ncid_, "vertical", tables::n_layers, &vertical));
  check(nc.nc_def_dim(ncid_, "independent_2", 2, &bounds));

  // The length is passed explicitly, so the attribute is stored without a terminating null byte.
  auto text = [&](int var, const char* attribute, const std::string& value) {
    check(nc.nc_put_att_text(ncid_, var, attribute, value.size(), value.c_str()));
  };
  // An empty list of dimensions defines a scalar, as for latitude. Where `time` is among the
  // dimensions it must come first, as the classic format demands of the record dimension.
  auto variable = [&](const char* var_name, std::initializer_list<int> dims, const char* units, const char* description) {
    int id = 0;
    const std::vector<int> d(dims);
    check(nc.nc_def_var(ncid_, var_name, NC_DOUBLE, static_cast<int>(d.size()), d.data(), &id));
    text(id, "description", description);
    if (units != nullptr) text(id, "units", units);
    return id;
  };
  // The unit option decides both the name and the unit of the profile variable, which is why
  // read_layout() cannot look for it under one fixed name.
  const bool vmr = in.constants.unit_option == 0;
  datetime_ = variable("datetime", {time}, "days since 2000-01-01",
                       "time of the measurement from its year and day number as read; day 1.0 is 1 January 00:00 UT");
  day_ = variable("day_of_year", {time}, "", "day number of the measurement as read (fractions allowed)");
  year_ = variable("year", {time}, "", "year of the measurement as read");
  const int latitude = variable("latitude", {}, "degree_north", "site latitude as given in the run settings");
  const int longitude = variable("longitude", {}, "degree_east", "site longitude as given in the run settings");
  const int wavelength = variable("wavelength", {}, "nm", "wavelength of the measurements");
  const int altitude = variable("altitude", {vertical}, "km", "altitude of the layer mid-points");
  const int altitude_bounds = variable("altitude_bounds", {vertical, bounds}, "km", "altitude of the layer edges");
  column_ = variable("O3_column_number_density", {time}, "DU", "measured ozone vertical column");
  avk_ = variable("O3_column_number_density_avk", {time, vertical}, "",
                  "ozone column averaging kernel of the measurement; NaN where the measured column lies outside the "
                  "usable table nodes");
  prof_ = vmr ? variable("O3_volume_mixing_ratio_apriori", {time, vertical}, "ppv",
                         "ozone profile of the climatology that belongs to the kernel, as volume mixing ratio; NaN "
                         "where the kernel has no value")
              : variable("O3_number_density_apriori", {time, vertical}, "molec/cm3",
                         "ozone profile of the climatology that belongs to the kernel, as number density; NaN where the "
                         "kernel has no value");
  albedo_ = variable("surface_albedo", {time}, "", "ground albedo the measurement used (monthly map or fixed value)");

  // Global attributes: the conventions, the time range, where the product came from.
  text(NC_GLOBAL, "Conventions", "HARP-1.0");
  const double first = in.measurements.first_datetime();
  const double last = in.measurements.last_datetime();
  // A NaN start means that there is no time range to state, and both attributes are then left out.
  if (!std::isnan(first)) {
    check(nc.nc_put_att_double(ncid_, NC_GLOBAL, "datetime_start", NC_DOUBLE, 1, &first));
    check(nc.nc_put_att_double(ncid_, NC_GLOBAL, "datetime_stop", NC_DOUBLE, 1, &last));
  }
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string version = version_text();  // "o3avk 1.0.0"
  version.pop_back();
  std::string tag = version;  // "o3avk-1.0.0", as HARP's tools write "harp-1.16"
  // The position of the blank is used as an index unchecked, so the version text must contain one.
  tag[tag.find(' ')] = '-';
  text(NC_GLOBAL, "history", std::string(stamp) + " [" + tag + "] " + options.command_line);
  text(NC_GLOBAL, "source", version);
  text(NC_GLOBAL, "marker_handling",
       in.constants.markers == evaluate::MarkerRules::legacy
           ? "legacy: marker values of the tables interpolated as numbers (--legacy-markers)"
           : "mended: marked table nodes never enter an interpolation as numbers");
  const RunSettings& s = in.settings;
  auto number = [&](const char* attribute, double value) {
    check(nc.nc_put_att_double(ncid_, NC_GLOBAL, attribute, NC_DOUBLE, 1, &value));
  };
  number("settings_wavelength", s.wavelength);
  number("settings_latitude", s.site_lat_given);
  number("settings_longitude", s.site_lon_given);
  number("settings_albedo_mode", s.albedo_mode);
  number("settings_ground_albedo", s.ground_albedo);
  text(NC_GLOBAL, "settings_measurement_file", s.measurement_file);
  number("settings_progress_option", s.progress_option);
  number("settings_unit_option", s.unit_option);
  std::string digests;
  // One line per input file, digest first and two blanks before the name, the form in which
  // sha256sum prints its results.
  for (const auto& [file, digest] : in.input_digests) digests += digest + "  " + file + "\n";
  text(NC_GLOBAL, "input_files_sha256", digests);
  // Ends define mode: in the classic format, variables take data only after this call, and the
  // definitions above had to come before it.
  check(nc.nc_enddef(ncid_));

  check(nc.nc_put_var_double(ncid_, latitude, &s.site_lat_given));
  check(nc.nc_put_var_double(ncid_, longitude, &s.site_lon_given));
  check(nc.nc_put_var_double(ncid_, wavelength, &s.wavelength));
  check(nc.nc_put_var_double(ncid_, altitude, tables::z_mid.data()));
  // Layer j reaches from z_level[j] to z_level[j + 1], so z_level needs one entry more than there
  // are layers. The array is contiguous with the two edges varying fastest, which matches the
  // dimensions (vertical, independent_2).
  double edges[tables::n_layers][2];
  for (int j = 0; j < tables::n_layers; ++j) {
    edges[j][0] = tables::z_level[static_cast<std::size_t>(j)];
    edges[j][1] = tables::z_level[static_cast<std::size_t>(j) + 1];
  }
  check(nc.nc_put_var_double(ncid_, altitude_bounds, &edges[0][0]));
  // The library writer keeps ncid_ open from here on, for put_batch() and close().
  if (writer_ == ProductWriter::library) return;
  // The header and the constant variables are complete: the records follow them.
  const int id = ncid_;
  // The handle is given up before the result is checked, so the destructor never aborts an id that
  // has already been closed. Closing must precede read_layout(), because it is what brings the
  // library's buffered header into the file.
  ncid_ = -1;
  check(nc.nc_close(id));
  read_layout(path);
}

// At most one of the two is still open: ncid_ belongs to the library writer and fd_ to the direct
// one, and close() sets the one it ends to -1.
NetcdfProduct::~NetcdfProduct() {
  if (ncid_ >= 0) library_->nc_abort(ncid_);
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The classic format's header, as netCDF's description of its file formats lays it out, read as
// far as the variables' places: big-endian 32-bit counts and tags, names padded to 4 bytes,
// 64-bit offsets in the 64-bit-offset variant.
class HeaderReader {
 public:
  HeaderReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  // The bytes are widened before the shift; as plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  std::uint32_t u32() {
    need(4);
    const std::uint32_t v = std::uint32_t{data_[at_]} << 24 | std::uint32_t{data_[at_ + 1]} << 16 |
                            std::uint32_t{data_[at_ + 2]} << 8 | std::uint32_t{data_[at_ + 3]};
    at_ += 4;
    return v;
  }
  // The high word is read in a statement of its own, since two calls of u32() within one
  // expression could run in either order.
  std::uint64_t u64() {
    const std::uint64_t high = u32();
    return high << 32 | u32();
  }
  // The length is tested before the string is built, so a damaged count cannot cause a read past
  // the buffer. The padding is skipped but not returned: "day_of_year" has 11 characters and takes
  // (11 + 3) / 4 * 4 = 12 bytes.
  std::string name() {
    const std::uint32_t n = u32();
    need(n);
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    skip_padded(n);
    return s;
  }
  void skip_padded(std::uint64_t n) {
    const std::uint64_t padded = (n + 3) / 4 * 4;
    need(padded);
    at_ += padded;
  }
  // An absent list still takes two words, a zero tag and a zero count, so both are read before
  // returning.
  void skip_attributes() {
    const std::uint32_t tag = u32();
    const std::uint32_t count = u32();
    if (tag == 0) return;  // absent
    for (std::uint32_t i = 0; i < count; ++i) {
      name();
      const std::uint32_t type = u32();
      const std::uint32_t n = u32();
      // Bytes per element, indexed by the format's type number from 1 (byte) to 6 (double). The
      // 64-bit entries keep the product with the element count from wrapping.
      static constexpr std::uint64_t sizes[] = {0, 1, 1, 2, 4, 4, 8};
      skip_padded(n * (type < 7 ? sizes[type] : 1));
    }
  }

 private:
  // Called before the position moves or bytes are read, which keeps at_ from ever exceeding size_.
  void need(std::uint64_t n) const {
    if (at_ + n > size_) throw std::runtime_error("short header");
  }
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

// Fills layout_ from the header that the library wrote, instead of assuming an order of variables.
// A header that does not give exactly the expected records is refused here, before a measurement's
// values are placed by it.
void NetcdfProduct::read_layout(const std::filesystem::path& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw InputError(display_name_ + ": cannot be written: " + std::strerror(errno));
  // The list of variables must end within these 64 KiB; a longer header runs into need() and is
  // reported as short.
  std::vector<unsigned char> header(1 << 16);
  const ssize_t got = ::pread(fd_, header.data(), header.size(), 0);
  if (got < 0) throw InputError(display_name_ + ": cannot be written: " + std::strerror(errno));
  try {
    HeaderReader h(header.data(), static_cast<std::size_t>(got));
    if (h.u32() != 0x43444602) throw std::runtime_error("not the 64-bit-offset format");  // "CDF" 2
    h.u32();                                                                                // numrecs
    std::vector<std::uint32_t> dim_length;
    if (h.u32() != 0) {
      const std::uint32_t n = h.u32();
      for (std::uint32_t i = 0; i < n; ++i) {
        h.name();
        dim_length.push_back(h.u32());
      }
    } else {
      // The zero count of an absent list has to be consumed as well, or the fields after it would
      // be read one word off.
      h.u32();
    }
    h.skip_attributes();
    const std::uint32_t var_tag = h.u32();
    // The comma expression does the same for an absent variable list: it reads the count, discards
    // it and yields 0.
    const std::uint32_t n_vars = var_tag == 0 ? (h.u32(), 0) : h.u32();
    std::uint64_t first_record = UINT64_MAX;
    std::vector<std::pair<std::string, std::uint64_t>> records;  // record variables and their begin
    for (std::uint32_t i = 0; i < n_vars; ++i) {
      const std::string var = h.name();
      const std::uint32_t n_dims = h.u32();
      bool record = false;
      for (std::uint32_t d = 0; d < n_dims; ++d) {
        const std::uint32_t dim = h.u32();
        // The record dimension is stored with length 0, which tells `time` apart from the fixed
        // dimensions. Scalars have no dimensions, never enter this loop, and so do not count as
        // record variables.
        if (d == 0 && dim < dim_length.size() && dim_length[dim] == 0) record = true;
      }
      h.skip_attributes();
      h.u32();  // type
      // For a record variable this is its size within one record, so the sum over these variables
      // is the distance from one record to the next.
      const std::uint32_t vsize = h.u32();
      const std::uint64_t begin = h.u64();
      if (!record) continue;
      records.emplace_back(var, begin);
      first_record = std::min(first_record, begin);
      layout_.record_size += vsize;
    }
    layout_.records_begin = first_record;
    for (const auto& [var, begin] : records) {
      // With the variables in the order of their definition, the offsets are datetime 0,
      // day_of_year 8, year 16, column 24, kernel 32, profile 32 + 480 = 512 and albedo 992, which
      // ends the record at 1000 bytes.
      const std::uint64_t offset = begin - first_record;
      if (var == "datetime") layout_.datetime = offset;
      else if (var == "day_of_year") layout_.day = offset;
      else if (var == "year") layout_.year = offset;
      else if (var == "O3_column_number_density") layout_.column = offset;
      else if (var == "surface_albedo") layout_.albedo = offset;
      else if (var == "O3_column_number_density_avk") layout_.avk = offset;
      else layout_.prof = offset;
    }
    // The name chain above sends any unknown record variable to prof. This test of count and total
    // size is what catches a variable added to the constructor but not here.
    if (records.size() != 7 || layout_.record_size != record_bytes) throw std::runtime_error("unexpected records");
  } catch (const std::runtime_error& e) {
    throw InputError(display_name_ + ": cannot be written: its header as the netCDF library wrote it: " + e.what());
  }
}

// The records of measurements [first, first + values.size()), as the library would write them.
void NetcdfProduct::write_records(std::size_t first, const Values& values) {
  // All records are assembled in memory first, so a chunk normally costs one system call.
  // Concurrent calls need no lock as long as their ranges of measurements do not overlap: the
  // buffer is local and pwrite leaves the shared file position alone.
  const std::size_t n = values.size();
  std::vector<unsigned char> bytes(n * layout_.record_size);
  auto put = [&](std::size_t record, std::uint64_t offset, const double* v, std::size_t count) {
    unsigned char* out = bytes.data() + record * layout_.record_size + offset;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t bits;
      std::memcpy(&bits, &v[i], sizeof bits);
      // Turns the little-endian double in memory into the file's big-endian one: 1.0 lies in
      // memory as 00 00 00 00 00 00 F0 3F and is stored as 3F F0 00 00 00 00 00 00.
      bits = __builtin_bswap64(bits);
      std::memcpy(out + 8 * i, &bits, sizeof bits);
    }
  };
  for (std::size_t r = 0; r < n; ++r) {
    put(r, layout_.datetime, &values.datetime[r], 1);
    put(r, layout_.day, &values.day[r], 1);
    put(r, layout_.year, &values.year[r], 1);
    put(r, layout_.column, &values.column[r], 1);
    put(r, layout_.albedo, &values.albedo[r], 1);
    put(r, layout_.avk, &values.avk[r * tables::n_layers], tables::n_layers);
    put(r, layout_.prof, &values.prof[r * tables::n_layers], tables::n_layers);
  }
  std::size_t done = 0;
  // A chunk that starts at measurement 200 goes 200 * 1000 = 200,000 bytes past the start of the
  // records, whether or not earlier chunks have been written.
  const std::uint64_t at = layout_.records_begin + first * layout_.record_size;
  while (done < bytes.size()) {
    const ssize_t written = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw InputError(display_name_ + ": cannot be written: " + std::strerror(errno));
    }
    // pwrite may take fewer bytes than it was given; the loop then goes on from where it stopped.
    done += static_cast<std::size_t>(written);
  }
}

void NetcdfProduct::write(std::size_t first, const Measurement* measurements, const evaluate::Record* records,
                          std::size_t count) {
  Values chunk;
  chunk.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Measurement& m = measurements[i];
    chunk.datetime[i] = datetime_of(m.year, m.day);
    chunk.day[i] = m.day;
    chunk.year[i] = m.year;
    chunk.column[i] = m.column;
    // The albedo is derived again from the run's constants and the reduced day, as the record
    // passed in is read for its kernel and profile alone.
    chunk.albedo[i] = evaluate::albedo_in_use(constants_, evaluate::reduce_day(m.day));
    double* avk = &chunk.avk[i * tables::n_layers];
    double* prof = &chunk.prof[i * tables::n_layers];
    for (int j = 0; j < tables::n_layers; ++j) {
      const double k = records[i].avk[static_cast<std::size_t>(j)];
      const double p = records[i].prof[static_cast<std::size_t>(j)];
      // The marker is compared exactly, which works because it is a fixed value that stands for
      // "no result" and not a computed number.
      avk[j] = k == evaluate::missing_result ? nan : k;
      prof[j] = p == evaluate::missing_result ? nan : p;
    }
  }
  if (writer_ == ProductWriter::direct) {
    write_records(first, chunk);
    return;
  }
  // Chunks arrive in any order; one thread at a time takes those next in list order into the
  // batch, and hands the batch to the library when it is full.
  std::unique_lock lock(mutex_);
  // Chunks are keyed by their first measurement, so no two may start at the same one: emplace
  // would keep the earlier and drop the later.
  staged_.emplace(first, std::move(chunk));
  // The chunk is not lost by leaving here: the flushing thread searches staged_ again under the
  // lock before it clears flushing_.
  if (flushing_) return;
  flushing_ = true;
  try {
    // batch_first_ + batch_.size() is the first measurement not yet taken. put_batch() moves the
    // start forward by as much as it empties, so the sum stays right across a flush. The loop
    // stops at the first gap and leaves later chunks staged.
    for (auto next = staged_.find(batch_first_ + batch_.size()); next != staged_.end();
         next = staged_.find(batch_first_ + batch_.size())) {
      Values ready = std::move(next->second);
      staged_.erase(next);
      // Copying and library calls run unlocked, so other threads can go on staging. batch_ and the
      // library's handle need no lock of their own, as flushing_ admits one thread at a time.
      lock.unlock();
      batch_.append(ready);
      if (batch_.size() >= batch_records) put_batch();
      lock.lock();
    }
  } catch (...) {
    // The exception may come from the unlocked stretch, while flushing_ may be changed only under
    // the lock.
    if (!lock.owns_lock()) lock.lock();
    flushing_ = false;
    throw;
  }
  flushing_ = false;
}

// Runs in the thread that holds flushing_, or in close() when no writer is left.
void NetcdfProduct::put_batch() {
  const NetcdfLibrary& nc = *library_;
  // The library reads as many entries of start and span as the variable has dimensions, so the
  // same pair serves the one-dimensional variables and the two with layers.
  const std::size_t start[2] = {batch_first_, 0};
  const std::size_t span[2] = {batch_.size(), tables::n_layers};
  for (const auto& [var, values] : {std::pair{datetime_, &batch_.datetime}, std::pair{day_, &batch_.day},
                                    std::pair{year_, &batch_.year}, std::pair{column_, &batch_.column},
                                    std::pair{albedo_, &batch_.albedo}, std::pair{avk_, &batch_.avk},
                                    std::pair{prof_, &batch_.prof}})
    check(nc.nc_put_vara_double(ncid_, var, start, span, values->data()));
  batch_first_ += batch_.size();
  batch_.clear();
}

// Until this has run, the direct writer's file still carries the record count 0 from its creation,
// and a reader would find no measurements in it.
void NetcdfProduct::close() {
  if (writer_ == ProductWriter::direct) {
    // The number of records, in the header's second word.
    const auto n = static_cast<std::uint32_t>(n_measurements_);
    // Big-endian like the rest of the header: 100,000 records are 00 01 86 A0.
    const unsigned char numrecs[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                      static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    const int fd = fd_;
    fd_ = -1;
    const bool written = ::pwrite(fd, numrecs, sizeof numrecs, 4) == static_cast<ssize_t>(sizeof numrecs);
    // Saved at once, because the close that follows may change errno.
    const int err = errno;
    if (::close(fd) != 0 || !written) throw InputError(display_name_ + ": cannot be written: " + std::strerror(written ? errno : err));
    return;
  }
  // Every chunk has been written; the last batch is what remains.
  if (!staged_.empty()) throw InputError(display_name_ + ": cannot be written: measurements missing");
  // A chunk still staged would have meant a gap before it. What is left now is a batch of fewer
  // than batch_records measurements, or none.
  if (batch_.size() > 0) put_batch();
  const int id = ncid_;
  ncid_ = -1;
  check(library_->nc_close(id));
}

#else

bool netcdf_available() { return false; }

// Always throws, so no object exists on which the empty members below could be called; they are
// there for the linker.
NetcdfProduct::NetcdfProduct(const std::filesystem::path&, std::string display_name, const RunInputs&,
                             const RunOptions&, ProductWriter writer)
    : display_name_(std::move(display_name)), writer_(writer) {
  throw InputError(display_name_ + ": cannot be written: this build of o3avk has no netCDF library");
}
NetcdfProduct::~NetcdfProduct() = default;
void NetcdfProduct::write(std::size_t, const Measurement*, const evaluate::Record*, std::size_t) {}
void NetcdfProduct::check(int) const {}
void NetcdfProduct::put_batch() {}
void NetcdfProduct::write_records(std::size_t, const Values&) {}
void NetcdfProduct::read_layout(const std::filesystem::path&) {}
void NetcdfProduct::close() {}

#endif

}  // namespace o3avk::driver
