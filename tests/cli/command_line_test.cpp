// The help text: every option named, and the options' table against their one text, which --help,
// the manual and the README show alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arguments/options.hpp"
#include "cli/command_line.hpp"
#include "support.hpp"

namespace o3avk {
namespace {

using testing::read_file;

TEST(CommandLine, HelpNamesEveryOption) {
  const std::string help = cli::help_text();
  for (const char* option : {"-C, --directory DIR", "-j, --jobs N", "--legacy-markers", "-v, --verbose", "-h, --help",
                             "--version", "--site-name NAME", "--site-altitude METRES", "Exit status", "man o3avk"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

// The options have one text, doc/options.txt: the table of options names what it names, --help is
// made from it, the manual's OPTIONS too, and the README shows --help as it stands.
TEST(CommandLine, HelpReadmeAndManualShowTheSameOptions) {
  const std::string options = read_file(std::string(O3AVK_SOURCE_DIR) + "/doc/options.txt");
  cli::CommandLine line;
  EXPECT_EQ(arguments::option_names(cli::option_table(line)), arguments::option_names(options));
  const std::string help = cli::help_text();
  EXPECT_NE(read_file(std::string(O3AVK_SOURCE_DIR) + "/README.md").find(testing::readme_block(help)),
            std::string::npos)
      << "the README's copy of --help differs from it:\n"
      << testing::readme_block(help);
  const std::string manual = read_file(O3AVK_MANUAL);
  int named = 0;
  for (const std::string& line : testing::lines_of(options)) {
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
