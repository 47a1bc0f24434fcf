#pragma once
// The two output files: five header lines each, then one 706-character record per measurement,
// every line ended by CR LF. Each file is written to a temporary file beside it and takes its
// final name only when the whole run has succeeded, so a failed run leaves the outputs of an
// earlier run as they were.

#include <cstddef>
#include <filesystem>
#include <string>

#include "driver/run_settings.hpp"

namespace o3avk::driver {

inline constexpr const char* avk_output_name = "o3_avk_output.dat";
inline constexpr const char* prof_output_name = "o3_prof_output.dat";
inline constexpr std::size_t record_length = 706;
inline constexpr std::size_t record_line_length = record_length + 2;  // with CR LF

// The five header lines of the kernel file and of the profile file, line ends included.
std::string avk_header(const RunSettings& settings);
std::string prof_header(const RunSettings& settings);

// One record line: year, day and column, then the 60 layer values, then CR LF.
void format_record(char* line, double year, double day, double column, const double* values);

// The progress echo of a measurement: its year (truncated) and day as read, then a line
// holding one blank.
std::string progress_lines(double year, double day);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files of the outputs being
// written before the process ends by the signal as it would have.
void remove_temporaries_on_signals();

// A file being written under a temporary name in the folder of its final name.
class PendingFile {
 public:
  PendingFile(const std::filesystem::path& final_path, std::string display_name);
  ~PendingFile();  // removes the temporary file unless it was committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Appends at the end of what has been appended so far.
  void write(const char* data, std::size_t size);
  // Writes at a byte offset of the file; safe from several threads at once.
  void write_at(std::size_t offset, const char* data, std::size_t size) const;
  // Bytes appended so far.
  std::size_t size() const { return appended_; }
  // Closes the temporary file and renames it over the final name.
  void commit();

 private:
  std::filesystem::path final_path_;
  std::filesystem::path temp_path_;
  std::string display_name_;
  int fd_ = -1;
  bool committed_ = false;
  std::size_t appended_ = 0;
};

}  // namespace o3avk::driver
