// The parser the three programs share: a table of command lines read by a small table of options,
// each with what the options took, the operands, or the one line that refuses it; the command
// line as a history quotes it; an options text's names.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "arguments/options.hpp"
#include "files/errors.hpp"

namespace o3avk::arguments {
namespace {

// The words of a command line (no quoting: a word "''" is an empty argument).
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out = {"prog"};
  std::istringstream in(line);
  for (std::string word; in >> word;) out.push_back(word == "''" ? "" : word);
  return out;
}

TEST(Options, OneSetOfConventions) {
  const struct {
    const char* line;
    const char* taken;  // what the options took, "name=value" each, then "|" and the operands
    const char* refused;
  } rows[] = {
      {"-C dir", "C=dir|", ""},
      {"-Cdir", "C=dir|", ""},
      {"-C=dir", "C=dir|", ""},
      {"--directory dir", "C=dir|", ""},
      {"--directory=dir", "C=dir|", ""},
      {"--directory=a=b", "C=a=b|", ""},
      {"-v a - b", "v=|a - b", ""},
      {"-- -v --directory", "|-v --directory", ""},
      {"--filter ''", "filter=|", ""},
      {"--filter=", "filter=|", ""},
      {"-o a -o b", "", "option '-o' given twice; see 'prog --help'"},
      {"-C", "", "option '-C' needs a folder; see 'prog --help'"},
      {"--directory ''", "", "option '--directory' needs a folder; see 'prog --help'"},
      {"--directory=", "", "option '--directory' needs a folder; see 'prog --help'"},
      {"-vx", "", "unknown option '-vx'; see 'prog --help'"},
      {"--verbose=1", "", "option '--verbose' takes no value; see 'prog --help'"},
      {"--dir x", "", "unknown option '--dir'; see 'prog --help'"},
      {"--directoryx", "", "unknown option '--directoryx'; see 'prog --help'"},
      {"-j 0", "", "--jobs needs a positive whole number, found '0'; see 'prog --help'"},
      {"-j 2", "j=2|", ""},
  };
  const Program program("prog");
  for (const auto& row : rows) {
    std::string taken;
    auto record = [&taken](const char* name) {
      return [&taken, name](const std::string& value) {
        taken += std::string(taken.empty() ? "" : " ") + name + "=" + value;
      };
    };
    const std::vector<Option> options = {
        {"-C", "--directory", "a folder", record("C")},
        {"-v", "--verbose", nullptr, record("v")},
        {nullptr, "--filter", "operations", record("filter"), true},
        {"-o", nullptr, "a file", record("o"), false, true},
        {"-j", "--jobs", "a number",
         [&](const std::string& n) { taken += "j=" + std::to_string(program.positive_count("--jobs", n)); }},
    };
    std::vector<std::string> operands;
    const std::vector<std::string> args = words(row.line);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::string refused;
    try {
      program.read(
          options, [&](const std::string& operand) { operands.push_back(operand); }, static_cast<int>(argv.size()),
          argv.data());
    } catch (const UsageError& e) {
      refused = e.what();
    }
    EXPECT_EQ(refused, row.refused) << row.line;
    if (!refused.empty()) continue;
    std::string joined;
    for (const std::string& o : operands) joined += (joined.empty() ? "" : " ") + o;
    EXPECT_EQ(taken + "|" + joined, row.taken) << row.line;
  }
}

TEST(Options, TheHistoryQuotesWhatABlankOrAQuoteWouldSplit) {
  const char* argv[] = {"prog", "-C", "my station", "", "it's", "--x=\"y\"", "plain"};
  EXPECT_EQ(Program("o3avk").quoted(7, argv), "o3avk -C 'my station' '' 'it's' '--x=\"y\"' plain");
}

TEST(Options, AnOptionsTextNamesItsOptions) {
  const std::string text =
      "# a comment\n-C, --directory DIR\n  run there\n--legacy-markers\n  as before\n  on two lines\n-h, --help\n"
      "  show this\n--pick nearest|mean\n  which\n";
  const std::vector<OptionName> expected = {{"-C", true},  {"--directory", true}, {"--legacy-markers", false},
                                            {"-h", false}, {"--help", false},     {"--pick", true}};
  EXPECT_EQ(option_names(text), expected);
  EXPECT_EQ(help_text("Usage: prog\n", text, "The end.\n"),
            "Usage: prog\n"
            "\n"
            "Options:\n"
            "  -C, --directory DIR   run there\n"
            "      --legacy-markers  as before on two lines\n"
            "  -h, --help            show this\n"
            "      --pick nearest|mean\n"
            "                        which\n"
            "\n"
            "The end.\n");
}

}  // namespace
}  // namespace o3avk::arguments
