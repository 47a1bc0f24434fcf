// The product's table of variables against the README's, which users read as the product's
// description: the same variables in the same order, with the same dimensions and units.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "product/product_fields.hpp"
#include "support.hpp"

namespace o3avk {
namespace {

std::vector<std::string> split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(by, start)) != std::string::npos; start = at + by.size())
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct ReadmeVariable {
  std::string name, dimensions, units;
};

// The rows of the README's table of the product's variables, a variable at a time. A row may
// name several variables (`a`, `b`): units given once hold for all of them, given as a list one
// each; dimensions "A (, B)" are A for the first and A, B for the others.
std::vector<ReadmeVariable> readme_variables() {
  std::istringstream readme(testing::read_file(std::string(O3AVK_SOURCE_DIR) + "/README.md"));
  std::vector<ReadmeVariable> found;
  bool in_table = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "| variable | dimensions | units | content |") {
      in_table = true;
      continue;
    }
    if (!in_table || line.rfind("|---", 0) == 0) continue;
    if (line.empty() || line[0] != '|') break;
    const std::vector<std::string> cells = split(line.substr(1), "|");
    std::vector<std::string> names;
    for (const std::string& name : split(trimmed(cells[0]), ", ")) names.push_back(name.substr(1, name.size() - 2));
    const std::string dims = trimmed(cells[1]);
    const std::vector<std::string> units = split(trimmed(cells[2]), ", ");
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::string d = dims;
      if (const std::size_t more = dims.find(" (, "); more != std::string::npos)
        d = k == 0 ? dims.substr(0, more) : dims.substr(0, more) + ", " + dims.substr(more + 4, dims.size() - more - 5);
      std::string unit = units.size() == names.size() ? units[k] : trimmed(cells[2]);
      found.push_back({names[k], d, unit == "(1)" ? "" : unit});
    }
  }
  return found;
}

TEST(ProductFields, TheReadmesTableIsTheProducts) {
  const std::vector<ReadmeVariable> readme = readme_variables();
  const std::vector<product::ProductVariable>& code = product::product_variables(evaluate::ProfileUnit::vmr);
  ASSERT_EQ(readme.size(), code.size()) << "the README's table and the product's differ in their number of variables";
  for (std::size_t k = 0; k < code.size(); ++k) {
    std::string dims;
    for (const char* d : code[k].dimensions) dims += (dims.empty() ? "" : ", ") + std::string(d);
    EXPECT_EQ(readme[k].name, code[k].name) << "variable " << k;
    EXPECT_EQ(readme[k].dimensions, dims) << code[k].name;
    EXPECT_EQ(readme[k].units, code[k].units) << code[k].name;
  }
}

}  // namespace
}  // namespace o3avk
