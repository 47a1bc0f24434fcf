// The free-format reader's values against the converter's: the tokens of arbitrary text that
// parse_real takes, laid out again between blanks, commas and line ends (chosen by the text's
// own bytes), read in one read; every value must have the bits parse_real gives its token alone,
// whether the reader's fast scan or its general one read it. And a line like a model line, read
// from the places of its numbers in the model, likewise.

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
  std::vector<std::string> tokens;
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
      tokens.emplace_back(token);
    }
    from = end;
  }
  if (expected.empty()) return 0;
  std::vector<double> read(expected.size(), -1.0);
  o3avk::textio::FreeFormatReader reader("fuzz.dat", text);
  if (!reader.try_read(read)) std::abort();
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (std::memcmp(&read[i], &expected[i], sizeof(double)) != 0) std::abort();

  // The plain tokens on one line, then the same line with other digits and signs: read from the
  // places of its numbers in the first (read_like), each value must have parse_real's bits.
  std::vector<std::string> plain;
  for (const std::string& token : tokens)
    if (token.find_first_not_of("0123456789.+-eE") == std::string::npos) plain.push_back(token);
  if (plain.empty()) return 0;
  std::string first;
  std::string second;
  for (const std::string& token : plain) {
    first += token + " ";
    for (const char c : token)
      second += c >= '0' && c <= '9' ? static_cast<char>('0' + (c - '0' + 7) % 10)
                : c == '-'           ? '+'
                : c == '+'           ? '-'
                                     : c;
    second += " ";
  }
  const std::string lines = first + "\n" + second + "\n        \n";
  o3avk::textio::FreeFormatReader model_reader("fuzz.dat", lines);
  std::vector<double> values(plain.size());
  if (!model_reader.try_read(values)) std::abort();
  const o3avk::textio::PlainLine model = model_reader.plain_line(0, values.size());
  if (model.shape.empty()) return 0;
  if (!model_reader.read_like(model, values)) std::abort();
  std::size_t at = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const std::size_t end = second.find(' ', at);
    double value = 0.0;
    if (!o3avk::textio::parse_real(std::string_view(second).substr(at, end - at), value) ||
        std::memcmp(&value, &values[i], sizeof value) != 0)
      std::abort();
    at = end + 1;
  }
  return 0;
}
