#include "driver/run.hpp"

#include "driver/measurement_list.hpp"
#include "driver/run_settings.hpp"
#include "textio/errors.hpp"
#include "textio/text_file.hpp"

namespace o3avk::driver {

void run(const std::filesystem::path& dir, std::ostream& /*out*/) {
  const RunSettings settings =
      parse_run_settings(textio::read_text_file(dir / settings_file_name, settings_file_name), settings_file_name);
  const std::vector<Measurement> measurements = parse_measurement_list(
      textio::read_text_file(dir / settings.measurement_file, settings.measurement_file), settings.measurement_file);
  if (const auto refusal = check_run_settings(settings)) throw SettingsRefused(*refusal);
  (void)measurements;
}

}  // namespace o3avk::driver
