#pragma once
// Whole-file reads: every input is read into memory at once and parsed from there.

#include <filesystem>
#include <string>

namespace o3avk::textio {

// The whole content of `path`. A file that does not exist or cannot be read is an InputError
// naming `display_name` and the system's reason; nothing is created.
std::string read_text_file(const std::filesystem::path& path, const std::string& display_name);

}  // namespace o3avk::textio
