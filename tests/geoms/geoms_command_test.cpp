// o3avk-geoms' command line: its options' table against their one text, which --help, the manual
// (made from --help) and the README show alike.

#include <gtest/gtest.h>

#if O3AVK_HAVE_GEOMS

#include <string>

#include "arguments/options.hpp"
#include "geoms/geoms_command.hpp"
#include "support.hpp"

namespace o3avk {
namespace {

// Two comparisons tie the copies together: the parser's table must name the same options as the
// text file, and the README must hold the help text's block verbatim. A new option therefore has
// to reach each of them.
TEST(GeomsCommand, HelpReadmeAndTableShowTheSameOptions) {
  const std::string options = testing::read_file(std::string(O3AVK_SOURCE_DIR) + "/doc/o3avk-geoms-options.txt");
  geoms::GeomsCommand command;
  EXPECT_EQ(arguments::option_names(geoms::geoms_option_table(command)), arguments::option_names(options));
  const std::string help = geoms::geoms_help_text();
  EXPECT_NE(testing::read_file(std::string(O3AVK_SOURCE_DIR) + "/README.md").find(testing::readme_block(help)),
            std::string::npos)
      << "the README's copy of o3avk-geoms --help differs from it:\n"
      << testing::readme_block(help);
  const testing::TempDir dir;
  // The built program must print exactly the text the library function returns, with no input
  // files named.
  EXPECT_EQ(testing::run_in(dir.path(), O3AVK_GEOMS_BINARY, "--help").out, help);
}

// The third pairs cover both spellings, so a value after a blank and one after an equals sign
// count as the same option. The test creates neither s.nc nor m.txt, yet expects the complaint
// about the repeated option and status 2.
TEST(GeomsCommand, AnOptionThatWouldHideAnotherIsRefused) {
  const testing::TempDir dir;
  for (const char* twice : {"-o a.h5 -o b.h5", "--template 007 --template=006", "--extras e.csv --extras f.csv"}) {
    const auto run = testing::run_in(dir.path(), O3AVK_GEOMS_BINARY, std::string("s.nc --metadata m.txt ") + twice);
    EXPECT_EQ(run.status, 2) << twice;
    EXPECT_NE(run.err.find("' given twice; see 'o3avk-geoms --help'\n"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace o3avk

#endif
