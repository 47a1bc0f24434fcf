// doc/design.md's folder tables against the tree: a folder added, a file of src/ that its
// folder's row does not name, or an include that points up the library's list of folders, is
// found here rather than by the next engineer who looks for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;

TEST(DesignNotes, TheFolderTablesAreTheTree) {
  const fs::path root = O3AVK_SOURCE_DIR;
  const std::string design = testing::read_file(root / "doc/design.md");
  // The rows of the tables: "| `name/` | what it owns |".
  std::map<std::string, std::string> rows;
  std::istringstream lines(design);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::size_t end = line.find("/` | ");
    if (end == std::string::npos) continue;
    rows[line.substr(3, end - 3)] = line.substr(end + 5);
  }
  for (const fs::directory_entry& folder : fs::directory_iterator(root / "src")) {
    const std::string name = folder.path().filename().string();
    ASSERT_TRUE(folder.is_directory()) << "src/" << name << ": the library holds folders only";
    ASSERT_EQ(rows.count(name), 1u) << "src/" << name << "/ has no row in doc/design.md";
    std::set<std::string> stems;
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path()))
      stems.insert(file.path().stem().string());
    for (const std::string& stem : stems)
      EXPECT_NE(rows[name].find("`" + stem + "`"), std::string::npos)
          << "src/" << name << "/" << stem << " is not named in its folder's row of doc/design.md";
  }
  // Every folder of the project's own (one that holds its build, code, scripts or texts) has its
  // row, and every row of the second table names a folder.
  for (const fs::directory_entry& folder : fs::directory_iterator(root)) {
    const std::string name = folder.path().filename().string();
    if (!folder.is_directory() || name[0] == '.' || name == "src") continue;
    bool ours = false;
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
      const std::string ext = file.path().extension().string();
      ours = ours || file.path().filename() == "CMakeLists.txt" || ext == ".cpp" || ext == ".py" || ext == ".sh" ||
             ext == ".md";
    }
    if (ours) {
      EXPECT_EQ(rows.count(name), 1u) << name << "/ has no row in doc/design.md";
    }
  }
  for (const auto& [name, what] : rows)
    EXPECT_TRUE(fs::is_directory(root / "src" / name) || fs::is_directory(root / name))
        << "doc/design.md has a row for " << name << "/, which is no folder";
}

TEST(DesignNotes, EveryIncludePointsDownTheLayers) {
  const fs::path root = O3AVK_SOURCE_DIR;
  const std::string design = testing::read_file(root / "doc/design.md");
  // The library's folders in the first table's order, the highest first.
  std::vector<std::string> order;
  const std::size_t end = design.find("Beside the library");
  std::istringstream lines(design.substr(0, end));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("| `", 0) == 0 && line.find("/` | ") != std::string::npos)
      order.push_back(line.substr(3, line.find("/` | ") - 3));
  auto place = [&](const std::string& folder) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), folder) - order.begin());
  };
  ASSERT_EQ(place("cli"), 0u);
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(root / "src")) {
    if (!file.is_regular_file()) continue;
    const std::string folder = file.path().parent_path().filename().string();
    std::istringstream text(testing::read_file(file.path()));
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("#include \"", 0) != 0 || line.find('/') == std::string::npos) continue;
      const std::string included = line.substr(10, line.find('/') - 10);
      EXPECT_LE(place(folder), place(included))
          << file.path().filename().string() << " of " << folder << "/ includes " << line.substr(9) << ", above it";
    }
  }
}

}  // namespace
}  // namespace o3avk
