// o3avk-compare's command line: its options' table against their one text, which --help, the
// manual (made from --help) and the README show alike; the command lines a merge refuses.

#include <gtest/gtest.h>

#if O3AVK_HAVE_HARP

#include <string>

#include "arguments/options.hpp"
#include "compare/compare_command.hpp"
#include "support.hpp"

namespace o3avk {
namespace {

// Ties four things together in a chain: the names in the option table equal those in the options'
// text, the help text stands in the README, and the built program prints that same help. A new
// option in the table alone fails the first comparison.
TEST(CompareCommand, HelpReadmeAndTableShowTheSameOptions) {
  const std::string options = testing::read_file(std::string(O3AVK_SOURCE_DIR) + "/doc/o3avk-compare-options.txt");
  compare::CompareCommand command;
  EXPECT_EQ(arguments::option_names(compare::compare_option_table(command)), arguments::option_names(options));
  const std::string help = compare::compare_help_text();
  // The block is searched for as one string, so a single differing character in the README fails.
  EXPECT_NE(testing::read_file(std::string(O3AVK_SOURCE_DIR) + "/README.md").find(testing::readme_block(help)),
            std::string::npos)
      << "the README's copy of o3avk-compare --help differs from it:\n"
      << testing::readme_block(help);
  const testing::TempDir dir;
  EXPECT_EQ(testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, "--help").out, help);
}

// Each row pairs a command line with the start of its refusal. The shell's '' reaches the program
// as an empty argument, unlike a missing one, and after a bare -- the word --help is an operand,
// which leaves one file where two are needed.
TEST(CompareCommand, WhatItRefuses) {
  const struct {
    const char* args;
    const char* err;
  } rows[] = {
      {"--merge a.nc -o m.nc --time 3",
       "--merge takes the parts, -o and --csv: --time belongs to the runs that made "
       "the parts; see 'o3avk-compare --help'"},
      {"--merge -j 2 a.nc -o m.nc", "--merge takes the parts, -o and --csv: --jobs belongs to the runs"},
      {"--merge -o m.nc", "--merge needs the parts"},
      {"--merge a.nc", "-o names the merged product, --csv its table: at least one of them is needed"},
      {"station.nc model -o", "option '-o' needs a file name; see 'o3avk-compare --help'"},
      {"station.nc model -o ''", "option '-o' needs a file name"},
      {"station.nc model --csv=", "option '--csv' needs a file name"},
      {"station.nc model -o x.nc --keep-going=yes", "option '--keep-going' takes no value"},
      {"station.nc model -o x.nc -j0", "--jobs needs a positive whole number, found '0'"},
      {"station.nc model -o x.nc --distance=-5", "--distance needs a positive number, found '-5'"},
      {"station.nc model -o x.nc --help --bogus", "unknown option '--bogus'"},
      {"-- --help", "a station product and at least one correlative file are needed"},
  };
  // The test puts no a.nc, station.nc or model here, so these messages must come before any input
  // is opened.
  const testing::TempDir dir;
  for (const auto& row : rows) {
    const auto run = testing::run_in(dir.path(), O3AVK_COMPARE_BINARY, row.args);
    EXPECT_EQ(run.status, 2) << row.args;
    // 15 is the length of "o3avk-compare: "; only that much and the row's text are compared, so a
    // row may give just a message's beginning.
    EXPECT_EQ(run.err.substr(0, 15 + std::string(row.err).size()), "o3avk-compare: " + std::string(row.err))
        << row.args;
    EXPECT_EQ(run.out, "") << row.args;
    // The rows share one directory, so an output left by one row also fails those after it.
    EXPECT_EQ(testing::names_in(dir.path()).count("m.nc") + testing::names_in(dir.path()).count("x.nc"), 0u);
  }
}

}  // namespace
}  // namespace o3avk

#endif
