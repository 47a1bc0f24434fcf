#pragma once
// The run settings file and its range checks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evaluate/run_constants.hpp"

namespace o3avk::input {

// A run setting outside its accepted range. The message is the line the tool writes on
// standard output, without its line end.
// detail() is the line for standard error: the file, the line, the setting and the value found.
class SettingsRefused : public std::runtime_error {
 public:
  SettingsRefused(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

inline constexpr const char* settings_file_name = "input_file_o3_avk.dat";

// The values the settings file gives the modes (lines 10 and 18).
inline constexpr std::int32_t albedo_mode_maps = 1;
inline constexpr std::int32_t albedo_mode_fixed = 2;
inline constexpr std::int32_t unit_option_vmr = 0;
inline constexpr std::int32_t unit_option_number_density = 1;

struct RunSettings {
  double wavelength = 0.0;           // nm, line 4
  double site_lat_given = 0.0;       // degrees north, line 6
  double site_lon_given = 0.0;       // degrees east, line 8
  std::int32_t albedo_mode = 0;      // line 10: 1 monthly maps, 2 fixed value
  double ground_albedo = 0.0;        // line 12
  std::string measurement_file;      // line 14
  std::int32_t progress_option = 0;  // line 16: 1 echoes each measurement
  std::int32_t unit_option = 0;      // line 18: 0 vmr, 1 molec/cm3

  // The line each checked value was read from (normally 4, 6, ..., 18), for messages.
  struct Lines {
    std::uint64_t wavelength = 0, latitude = 0, longitude = 0, albedo_mode = 0, ground_albedo = 0, measurement_file = 0,
                  unit = 0;
  } lines;
  // The real values written with a decimal comma (78,9), as found there, which the read takes
  // as two numbers; check_run_settings refuses them.
  struct DecimalCommas {
    std::string wavelength, latitude, longitude, ground_albedo;
  } decimal_commas;
  // Values followed on their line by more numbers, which the read ignores. Lines for standard
  // error, without "warning: ".
  std::vector<std::string> warnings;
};

// Reads the settings from the file's text: lines 1 to 3 skipped, then value lines 4, 6, ..., 18,
// each after a skipped label line. An IoError names `file_name` on failure, and a measurement
// file name that holds a NUL byte (no file can have it).
RunSettings parse_run_settings(std::string_view text, const std::string& file_name);

// The first check that refuses the settings, or nothing when all pass: the line for standard
// output, and the one for standard error that names the file (`file_name`), the line, the
// setting and the value. Settings that were not read from a file (an empty `file_name`) are
// named by the setting and the value alone.
struct Refusal {
  std::string message;
  std::string detail;
};
std::optional<Refusal> check_run_settings(const RunSettings& settings,
                                          const std::string& file_name = settings_file_name);

// The settings file of the folder `dir`, read and parsed, not checked; its SHA-256 into
// `digest` where one is wanted. A folder without one is named as no station folder.
RunSettings read_run_settings(const std::filesystem::path& dir, std::string* digest = nullptr);

// The modes of settings that have passed the check.
evaluate::AlbedoMode albedo_mode_of(const RunSettings& settings);
evaluate::ProfileUnit profile_unit_of(const RunSettings& settings);

}  // namespace o3avk::input
