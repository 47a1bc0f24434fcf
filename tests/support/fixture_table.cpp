#include "fixture_table.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "textio/whole_token.hpp"

namespace o3avk::testing {

namespace {

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

template <class Number>
Number parse(const std::string& where, const std::string& text) {
  Number value{};
  if (!textio::whole_token(text, value)) fail(where, "expected a number, found '" + text + "'");
  return value;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

}  // namespace

double FixtureRow::number(std::size_t field) const { return parse<double>(where, fields.at(field)); }

int FixtureRow::integer(std::size_t field) const { return parse<int>(where, fields.at(field)); }

std::vector<double> FixtureRow::numbers(std::size_t field) const {
  std::vector<double> out;
  if (fields.at(field) == "-") return out;
  for (const std::string& word : words(fields.at(field))) out.push_back(parse<double>(where, word));
  if (out.empty()) fail(where, "field " + std::to_string(field + 1) + " is empty: none is written '-'");
  return out;
}

std::vector<std::vector<int>> FixtureRow::tuples(std::size_t field, std::size_t size) const {
  std::vector<std::vector<int>> out;
  if (fields.at(field) == "-") return out;
  for (const std::string& word : words(fields.at(field))) {
    std::vector<int> tuple;
    std::size_t from = 0;
    for (std::size_t comma; (comma = word.find(',', from)) != std::string::npos; from = comma + 1)
      tuple.push_back(parse<int>(where, word.substr(from, comma - from)));
    tuple.push_back(parse<int>(where, word.substr(from)));
    if (tuple.size() != size) fail(where, "expected " + std::to_string(size) + " integers in '" + word + "'");
    out.push_back(tuple);
  }
  if (out.empty()) fail(where, "field " + std::to_string(field + 1) + " is empty: none is written '-'");
  return out;
}

std::vector<FixtureRow> fixture_rows(const std::string& name, std::size_t fields) {
  const std::string path = std::string(O3AVK_FIXTURES) + "/" + name;
  std::ifstream file(path);
  if (!file) fail(path, "cannot be read (tests/support/spline_reference.py writes it)");
  std::vector<FixtureRow> rows;
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    if (!line.empty() && line[0] == '#') continue;
    FixtureRow row{path + ", line " + std::to_string(number), {}};
    std::size_t from = 0;
    for (std::size_t bar; (bar = line.find(" | ", from)) != std::string::npos; from = bar + 3)
      row.fields.push_back(line.substr(from, bar - from));
    row.fields.push_back(line.substr(from));
    if (row.fields.size() != fields)
      fail(row.where, "expected " + std::to_string(fields) + " fields separated by ' | ', found " +
                          std::to_string(row.fields.size()));
    rows.push_back(row);
  }
  if (file.bad()) fail(path, "cannot be read");
  if (rows.empty()) fail(path, "holds no case");
  return rows;
}

}  // namespace o3avk::testing
