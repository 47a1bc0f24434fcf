#include "geoms/geoms_metadata.hpp"

#include <string_view>

#include "files/text_file.hpp"

namespace o3avk::geoms {

const std::vector<GlobalAttributeRule>& global_attribute_rules() {
  // The GEOMS global attributes, in the standard's order. The station's people (principal
  // investigator, data originator, data submitter), its description, source and location, the
  // version of the delivery, its rules of use and its access are the station's to give; the
  // discipline and group are those of every ground-based zenith-sky column; the dates, the
  // variables, the template and the file's name follow from the data.
  // clang-format off
  static const std::vector<GlobalAttributeRule> rules = {
      {"PI_NAME", Given::station}, {"PI_AFFILIATION", Given::station}, {"PI_ADDRESS", Given::station},
      {"PI_EMAIL", Given::station},
      {"DO_NAME", Given::station}, {"DO_AFFILIATION", Given::station}, {"DO_ADDRESS", Given::station},
      {"DO_EMAIL", Given::station},
      {"DS_NAME", Given::station}, {"DS_AFFILIATION", Given::station}, {"DS_ADDRESS", Given::station},
      {"DS_EMAIL", Given::station},
      {"DATA_DESCRIPTION", Given::station},
      {"DATA_DISCIPLINE", Given::fixed, "ATMOSPHERIC.CHEMISTRY;REMOTE.SENSING;GROUNDBASED"},
      {"DATA_GROUP", Given::fixed, "EXPERIMENTAL;PROFILE.STATIONARY"},
      {"DATA_LOCATION", Given::station},
      {"DATA_SOURCE", Given::station},
      {"DATA_VARIABLES", Given::derived},
      {"DATA_START_DATE", Given::derived},
      {"DATA_STOP_DATE", Given::derived},
      {"DATA_FILE_VERSION", Given::station},
      {"DATA_MODIFICATIONS", Given::fixed, ""},
      {"DATA_CAVEATS", Given::optional},
      {"DATA_RULES_OF_USE", Given::station},
      {"DATA_ACKNOWLEDGEMENT", Given::optional},
      {"DATA_QUALITY", Given::optional},
      {"DATA_TEMPLATE", Given::derived},
      {"DATA_PROCESSOR", Given::optional},
      {"FILE_NAME", Given::derived},
      {"FILE_GENERATION_DATE", Given::derived},
      {"FILE_ACCESS", Given::station},
      {"FILE_PROJECT_ID", Given::fixed, ""},
      {"FILE_DOI", Given::fixed, ""},
      {"FILE_ASSOCIATION", Given::optional},
      {"FILE_META_VERSION", Given::derived},
  };
  // clang-format on
  return rules;
}

std::string Metadata::value(const std::string& name) const {
  const auto it = given.find(name);
  return it == given.end() ? std::string() : it->second.text;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

const GlobalAttributeRule* rule_of(std::string_view name) {
  for (const GlobalAttributeRule& r : global_attribute_rules())
    if (name == r.name) return &r;
  return nullptr;
}

bool has_control(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

Metadata read_metadata(const std::string& path, const std::string& shown) {
  // A metadata file is a few dozen short lines; 1 MiB is far beyond any.
  return parse_metadata(
      files::read_text_file(path, shown, {std::uint64_t{1} << 20, "a metadata file (ATTRIBUTE = value lines)"}), shown);
}

Metadata parse_metadata(std::string_view text, const std::string& shown) {
  Metadata m;
  m.shown = shown;
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string_view row(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
    at = end == std::string::npos ? text.size() : end + 1;
    ++line;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (line == 1 && row.substr(0, 3) == "\xEF\xBB\xBF") row.remove_prefix(3);  // a byte-order mark
    const std::string_view content = trimmed(row);
    if (content.empty() || content.front() == '#') continue;
    const std::string where = shown + ", line " + std::to_string(line) + ": ";
    const std::size_t eq = content.find('=');
    if (eq == std::string_view::npos || trimmed(content.substr(0, eq)).empty())
      throw MetadataRefused(where + "expected a line 'ATTRIBUTE = value', found '" + files::shown_token(content) + "'");
    const std::string name(trimmed(content.substr(0, eq)));
    const std::string value(trimmed(content.substr(eq + 1)));
    const GlobalAttributeRule* rule = rule_of(name);
    if (rule == nullptr)
      throw MetadataRefused(where + "expected a global attribute of the template (PI_NAME, DATA_SOURCE, ...), found '" +
                            files::shown_token(name) + "'");
    if (rule->given == Given::derived)
      throw MetadataRefused(where + "expected an attribute the station gives, found " + name +
                            ", which o3avk-geoms writes itself from the data and the template");
    if (const auto earlier = m.given.find(name); earlier != m.given.end())
      throw MetadataRefused(where + "expected " + name + " once, found it a second time (first on line " +
                            std::to_string(earlier->second.line) + ")");
    if (has_control(value))
      throw MetadataRefused(where + "expected a value of printable characters for " + name + ", found '" +
                            files::shown_token(value) + "'");
    if (value.empty() && rule->given == Given::station)
      throw MetadataRefused(where + "expected a value of " + name + ", which the template requires, found none");
    m.given[name] = {value, line};
  }
  for (const GlobalAttributeRule& r : global_attribute_rules())
    if (r.given == Given::station && m.given.count(r.name) == 0)
      throw MetadataRefused(shown + ": expected " + r.name + ", which the template requires, found none");

  auto at_line = [&](const char* name) { return shown + ", line " + std::to_string(m.given[name].line) + ": "; };
  const std::string source = m.value("DATA_SOURCE");
  const std::string prefix = data_source_prefix;
  if (source.rfind(prefix, 0) != 0 || source.size() == prefix.size())
    throw MetadataRefused(at_line("DATA_SOURCE") + "expected a DATA_SOURCE '" + prefix +
                          "' and the affiliation's acronym and instrument number (" + prefix +
                          "BIRA.IASB001, say), found '" + files::shown_token(source) + "'");
  for (const char* name : {"DATA_SOURCE", "DATA_LOCATION"}) {
    const std::string v = m.value(name);
    if (v.find_first_of(" \t/") != std::string::npos)
      throw MetadataRefused(at_line(name) + "expected a " + name +
                            " without blanks and '/', as the file's name holds it, found '" + files::shown_token(v) +
                            "'");
  }
  const std::string version = m.value("DATA_FILE_VERSION");
  if (version.size() != 3 || version.find_first_not_of("0123456789") != std::string::npos)
    throw MetadataRefused(at_line("DATA_FILE_VERSION") +
                          "expected a DATA_FILE_VERSION of three digits (001 for a first delivery), found '" +
                          files::shown_token(version) + "'");
  return m;
}

}  // namespace o3avk::geoms
