// The free-format reader's values against the converter's: the tokens of arbitrary text that
// parse_real takes, laid out again between blanks, commas and line ends (chosen by the text's
// own bytes), read in one read; every value must have the bits parse_real gives its token alone,
// whether the reader's fast scan or its general one read it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "textio/free_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view separators = " \t\r\n,";
  constexpr const char* layouts[] = {" ", ", ", "\n", "\r\n", "  ", "\t", " ,", ",\n"};
  std::string text;
  std::vector<double> expected;
  std::size_t from = 0;
  while (from < input.size()) {
    const std::size_t start = input.find_first_not_of(separators, from);
    if (start == std::string_view::npos) break;
    std::size_t end = input.find_first_of(separators, start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view token = input.substr(start, end - start);
    double value = 0.0;
    if (token.find_first_of("*/") == std::string_view::npos && o3avk::textio::parse_real(token, value)) {
      text += token;
      text += layouts[static_cast<unsigned char>(token.back()) % 8];
      expected.push_back(value);
    }
    from = end;
  }
  if (expected.empty()) return 0;
  std::vector<double> read(expected.size(), -1.0);
  o3avk::textio::FreeFormatReader reader("fuzz.dat", text);
  if (!reader.try_read(read)) std::abort();
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (std::memcmp(&read[i], &expected[i], sizeof(double)) != 0) std::abort();
  return 0;
}
