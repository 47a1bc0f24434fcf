#pragma once
// The station's metadata file: the global attributes of the GEOMS file that the station decides
// (its people, its data source and location, the rules of use), one "ATTRIBUTE = value" a line;
// and the template's global attributes as one table, in the order the file holds them.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/errors.hpp"

namespace o3avk::geoms {

// Metadata that the template does not take: exit status 2, as a command line the program does
// not take, and nothing read further or written. The message names the file and the line.
class MetadataRefused : public UsageError {
 public:
  using UsageError::UsageError;
};

// Who gives a global attribute's value.
enum class Given : unsigned char {
  station,   // the metadata file, always: the template requires it
  optional,  // the metadata file, where the station gives it; left out otherwise
  fixed,     // the metadata file, or else the value the table gives (every delivery of this kind)
  derived,   // o3avk-geoms itself, from the data and the template; the metadata file may not give it
};

struct GlobalAttributeRule {
  const char* name;
  Given given;
  const char* value = "";  // of a fixed attribute where the station gives none
};

// The template's global attributes in the order the file holds them.
const std::vector<GlobalAttributeRule>& global_attribute_rules();

// The prefix every DATA_SOURCE of the template's ozone columns begins with (HARP tells the gas by
// it); the affiliation's acronym and the instrument's number follow.
inline constexpr const char* data_source_prefix = "UVVIS.DOAS.ZENITH.O3_";

// The attributes a metadata file gives, by name, with the line of each.
struct Metadata {
  struct Value {
    std::string text;
    std::size_t line = 0;
  };
  std::map<std::string, Value> given;
  std::string shown;  // the file as messages name it

  // The value of `name`, or "" where the file does not give it.
  std::string value(const std::string& name) const;
};

// Reads and checks the metadata file `path` (named `shown`): blank lines and lines whose first
// character past the blanks is '#' are skipped; every other line is "ATTRIBUTE = value", the
// value without the blanks around it. Refused (MetadataRefused, one line naming the file and the
// line): a line of another form, a name that is no global attribute of the template, one that
// o3avk-geoms writes itself, one given twice, a value with a control character, a station's
// attribute left empty or missing, a DATA_SOURCE that does not begin with data_source_prefix,
// a DATA_LOCATION or DATA_SOURCE with a blank or a '/' (they name the file), a DATA_FILE_VERSION
// that is not three digits. A file that cannot be read is an IoError.
Metadata read_metadata(const std::string& path, const std::string& shown);
// The same of the file's text.
Metadata parse_metadata(std::string_view text, const std::string& shown);

}  // namespace o3avk::geoms
