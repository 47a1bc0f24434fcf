// The help text: every option named, and the one text of the options that --help, the manual and
// the README show alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "support.hpp"

namespace o3avk {
namespace {

TEST(CommandLine, HelpNamesEveryOption) {
  const std::string help = cli::help_text();
  for (const char* option :
       {"-C, --directory DIR", "-j, --jobs N", "--legacy-markers", "-v, --verbose", "-h, --help", "--version",
        "--site-name NAME", "--site-altitude METRES", "--scattering-altitude KM", "Exit status", "man o3avk"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// The options have one text, doc/options.txt: --help is made from it, the manual's OPTIONS too,
// and the README shows --help as it stands.
TEST(CommandLine, HelpReadmeAndManualShowTheSameOptions) {
  const std::string help = cli::help_text();
  std::string indented;
  for (const std::string& line : lines_of(help)) indented += (line.empty() ? "" : "    " + line) + "\n";
  EXPECT_NE(testing::read_file(std::string(O3AVK_SOURCE_DIR) + "/README.md").find(indented), std::string::npos)
      << "the README's copy of --help differs from it:\n"
      << indented;
  const std::string manual = testing::read_file(O3AVK_MANUAL);
  const std::string options = testing::read_file(std::string(O3AVK_SOURCE_DIR) + "/doc/options.txt");
  int named = 0;
  for (const std::string& line : lines_of(options)) {
    if (line.empty() || line[0] == '#' || line[0] == ' ') continue;
    std::string roff;
    for (char c : line) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(".TP\n.B " + roff + "\n"), std::string::npos) << line;
    EXPECT_NE(help.find(line), std::string::npos) << line;
    ++named;
  }
  EXPECT_GE(named, 6);
}

}  // namespace
}  // namespace o3avk
