// The command line: as the user meets it (a table of command lines run in a station folder, each
// with its exit status, the first words of what it prints, and whether the outputs are written),
// its options' table against their one text, which --help, the manual and the README show alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "arguments/options.hpp"
#include "cli/command_line.hpp"
#include "support.hpp"
#include "synth.hpp"
#include "version/version.hpp"

namespace o3avk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

TEST(CommandLine, AsTheUserMeetsIt) {
  const struct {
    const char* args;
    const char* where;  // the folder the tool starts in: "station", or "parent" (holding it)
    int status;
    const char* out;  // the start of standard output
    const char* err;  // the start of standard error
    bool written;     // the station's outputs exist afterwards
  } rows[] = {
      {"", "station", 0, "", "", true},
      {"--help", "station", 0, "Usage: o3avk [OPTION]...\n", "", false},
      {"-h", "station", 0, "Usage: o3avk [OPTION]...\n", "", false},
      {"--version", "station", 0, "o3avk ", "", false},
      {"--bogus", "station", 2, "", "o3avk: unknown option '--bogus'; see 'o3avk --help'\n", false},
      {"-x", "station", 2, "", "o3avk: unknown option '-x'; see 'o3avk --help'\n", false},
      {"station", "parent", 2, "",
       "o3avk: unexpected argument 'station' (to run in another folder: -C DIR); see 'o3avk --help'\n", false},
      {"-- --help", "station", 2, "", "o3avk: unexpected argument '--help'", false},
      {"-C", "station", 2, "", "o3avk: option '-C' needs a folder; see 'o3avk --help'\n", false},
      {"-C ''", "station", 2, "", "o3avk: option '-C' needs a folder; see 'o3avk --help'\n", false},
      {"--directory=", "station", 2, "", "o3avk: option '--directory' needs a folder; see 'o3avk --help'\n", false},
      {"--directory ''", "station", 2, "", "o3avk: option '--directory' needs a folder; see 'o3avk --help'\n", false},
      {"--directory", "station", 2, "", "o3avk: option '--directory' needs a folder; see 'o3avk --help'\n", false},
      {"-j 0", "station", 2, "", "o3avk: --jobs needs a positive whole number, found '0'; see 'o3avk --help'\n", false},
      {"--jobs=two", "station", 2, "", "o3avk: --jobs needs a positive whole number, found 'two'", false},
      {"--jobs=\"$(printf '2\\033[2J')\"", "station", 2, "",
       "o3avk: --jobs needs a positive whole number, found '2\\x1b[2J'", false},
      {"\"--bogus$(printf '\\033]0;x\\007')\"", "station", 2, "", "o3avk: unknown option '--bogus\\x1b]0;x\\x07'",
       false},
      {"--help --bogus", "station", 2, "", "o3avk: unknown option '--bogus'", false},
      {"--site-name=", "station", 2, "", "o3avk: --site-name: a station name needs at least one character", false},
      {"--site-name \"$(printf 'Ny\nA')\"", "station", 2, "",
       "o3avk: --site-name: a station name holds no control characters, found 'Ny\\x0aA'", false},
      {"--site-altitude 12m", "station", 2, "",
       "o3avk: --site-altitude: a station altitude is a number of metres from -500 to 9000, found '12m'", false},
      {"--site-altitude=9001", "station", 2, "",
       "o3avk: --site-altitude: a station altitude is a number of metres from -500 to 9000, found '9001'", false},
      {"--site-altitude nan", "station", 2, "",
       "o3avk: --site-altitude: a station altitude is a number of metres from -500 to 9000, found 'nan'", false},
      {"--site-altitude", "station", 2, "", "o3avk: option '--site-altitude' needs a number of metres", false},
      {"--scattering-altitude 81", "station", 2, "",
       "o3avk: --scattering-altitude: a scattering altitude is a number of km from 0 to 80, found '81'", false},
      {"--scattering-altitude=17km", "station", 2, "",
       "o3avk: --scattering-altitude: a scattering altitude is a number of km from 0 to 80, found '17km'", false},
      {"--site-altitude 3580 --scattering-altitude 3.9", "station", 2, "",
       "o3avk: --scattering-altitude: 3.9 km lies less than 0.5 km above the station's altitude, 3580 m", false},
      {"--scattering-altitude 4 --site-altitude 3580", "station", 2, "",
       "o3avk: --scattering-altitude: 4 km lies less than 0.5 km above the station's altitude, 3580 m", false},
      {"--scattering-altitude", "station", 2, "", "o3avk: option '--scattering-altitude' needs a number of km", false},
      {"--scattering-altitude=17.5 --site-altitude 3580", "station", 0, "", "", true},
      {"--site-name 'Ny-\xc3\x85lesund' --site-altitude=-0.5", "station", 0, "", "", true},
      {"-C station", "parent", 0, "", "", true},
      {"-Cstation -j1", "parent", 0, "", "", true},
      {"--directory station --jobs 3", "parent", 0, "", "", true},
      {"--directory=station --legacy-markers", "parent", 0, "", "", true},
      {"-v", "station", 0, "", "o3avk: measurements.dat: 2 measurements read\n", true},
      {"--verbose -C station", "parent", 0, "", "o3avk: station/measurements.dat: 2 measurements read\n", true},
      {"", "parent", 1, "",
       "o3avk: input_file_o3_avk.dat: cannot be opened: No such file or directory (a run needs a station folder: "
       "the current one, or -C DIR)\n",
       false},
      {"-C nowhere", "parent", 1, "",
       "o3avk: nowhere/input_file_o3_avk.dat: cannot be opened: No such file or directory (a run needs a station "
       "folder: the current one, or -C DIR)\n",
       false},
      {"-C \"$(printf 'no\\033[2Jwhere')\"", "parent", 1, "",
       "o3avk: no\\x1b[2Jwhere/input_file_o3_avk.dat: cannot be opened", false},
  };
  std::string default_avk;
  for (const auto& row : rows) {
    TempDir parent;
    const fs::path station = parent / "station";
    testing::write_site_inputs(station, synth::Options{}, "2013 45 300\n2014 200.5 250\n");
    const auto run =
        testing::run_in(std::string(row.where) == "station" ? station : parent.path(), O3AVK_BINARY, row.args);
    EXPECT_EQ(run.status, row.status) << row.args;
    // An expected start that is empty means nothing at all.
    EXPECT_EQ(*row.out ? run.out.substr(0, std::string(row.out).size()) : run.out, row.out) << row.args;
    EXPECT_EQ(*row.err ? run.err.substr(0, std::string(row.err).size()) : run.err, row.err) << row.args;
    EXPECT_EQ(fs::exists(station / "o3_avk_output.dat"), row.written) << row.args;
    EXPECT_EQ(fs::exists(station / "o3_prof_output.dat"), row.written) << row.args;
    EXPECT_FALSE(fs::exists(parent / "o3_avk_output.dat")) << row.args;
    // Whatever the folder is named by and however many threads run, the same bytes.
    if (row.written && std::string(row.args).find("legacy") == std::string::npos) {
      const std::string avk = read_file(station / "o3_avk_output.dat");
      if (default_avk.empty()) default_avk = avk;
      EXPECT_EQ(avk, default_avk) << row.args;
    }
  }
}

TEST(CommandLine, VersionFromTheProject) {
  TempDir dir;
  const auto run = testing::run_in(dir.path(), O3AVK_BINARY, "--version");
  EXPECT_EQ(run.out, version::version_text());
  const std::string v = version::version_text();
  // "o3avk MAJOR.MINOR.PATCH" and a line end.
  ASSERT_GE(v.size(), 12u);
  EXPECT_EQ(v.substr(0, 6), "o3avk ");
  EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 2);
  EXPECT_EQ(v.back(), '\n');
}

TEST(CommandLine, HelpNamesEveryOption) {
  const std::string help = cli::help_text();
  for (const char* option :
       {"-C, --directory DIR", "-j, --jobs N", "--legacy-markers", "-v, --verbose", "-h, --help", "--version",
        "--site-name NAME", "--site-altitude METRES", "--scattering-altitude KM", "Exit status", "man o3avk"})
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
