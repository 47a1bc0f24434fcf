#pragma once
// The tables of cases in tests/fixtures that a script wrote: one case a line, its fields separated
// by " | ", lines starting with '#' comments. A table that cannot be read, holds no case, or has a
// line or a field that is not what its reader asks for throws std::runtime_error naming the file
// and the line, so that the test that reads it fails and says why.

#include <cstddef>
#include <string>
#include <vector>

namespace o3avk::testing {

struct FixtureRow {
  std::string where;  // "FILE, line N", for messages
  std::vector<std::string> fields;

  // The field as a whole is a number (a double read back exactly from its 17 digits).
  double number(std::size_t field) const;
  int integer(std::size_t field) const;
  // The field is numbers separated by blanks, or "-" for none.
  std::vector<double> numbers(std::size_t field) const;
  // The field is tuples of `size` integers, each written "i,j,k", separated by blanks, or "-".
  std::vector<std::vector<int>> tuples(std::size_t field, std::size_t size) const;
};

// The cases of tests/fixtures/NAME, each with `fields` fields.
std::vector<FixtureRow> fixture_rows(const std::string& name, std::size_t fields);

}  // namespace o3avk::testing
