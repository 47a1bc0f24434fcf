#pragma once
// A program's command line, as o3avk, o3avk-compare and o3avk-geoms take it: its options as a
// table, read by one parser with one set of conventions; its --help laid out from the program's
// options text (doc/options.txt, doc/o3avk-compare-options.txt, doc/o3avk-geoms-options.txt), the
// one text that the help, the manual and the README show; and the command line as a history
// records it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace o3avk::arguments {

// One option: its names, what its value is, and what it does with it.
struct Option {
  const char* short_name = nullptr;  // "-C"; nullptr where it has none
  const char* long_name = nullptr;   // "--directory"; nullptr where it has none
  // What its value is, as the refusal of a missing one names it ("a folder"); nullptr: a flag.
  const char* value = nullptr;
  // Takes the value (empty for a flag), and refuses one it does not take (Program::refuse).
  std::function<void(const std::string& value)> take;
  bool empty_value = false;  // an empty value is taken, where it means "none" (--filter '')
  bool once = false;         // a second one is refused, where a second would hide the first
};

class Program {
 public:
  explicit Program(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  // A UsageError: `what`, then where the options are listed ("; see 'o3avk --help'").
  [[noreturn]] void refuse(const std::string& what) const;

  // A line on standard error, "o3avk-compare: what", every name and token in it shown escaped.
  void report(const std::string& what) const;
  // The program's exit status from its work `body`: body's own; 2 after a UsageError (a command
  // line the program does not take, or output names that would replace a file the run reads or
  // writes); 1 after an IoError, when memory runs out, or after any other failure; each failure
  // said in one line (report).
  int exit_status_of(const std::function<int()>& body) const;

  // Reads the arguments after the program's name in order. An option's value is the rest of the
  // argument (-CDIR, -C=DIR, --directory=DIR) or the next argument (-C DIR, --directory DIR); a
  // flag takes none. `--` ends the options; every argument after it, "-" and each one that does
  // not begin with '-' goes to `operand`. An unknown option, a missing value (an empty one,
  // unless empty_value), a value given to a flag and a second use of a `once` option are refused
  // in one line that names the option as given.
  void read(const std::vector<Option>& options, const std::function<void(const std::string&)>& operand, int argc,
            const char* const* argv) const;

  // The command line as a product's history records it: the program's name, then each argument,
  // in single quotes where it is empty or holds a blank or a quote.
  std::string quoted(int argc, const char* const* argv) const;

  // An option's value that must be a positive whole number (--jobs) or a positive finite number
  // (--time); anything else refused, naming the option and the value found.
  unsigned positive_count(std::string_view option, std::string_view text) const;
  double positive_number(std::string_view option, std::string_view text) const;

 private:
  std::string name_;
};

// A program's --help: `usage` (its first lines), "Options:", each option of `option_text` laid
// out (its names two blanks in, a short name's place kept where it has none, its description
// beside them from column 25, wrapped before column 81), then `closing`. An options text is
// blocks of the names and value on a line of their own, then the description on lines indented
// by two blanks; a line beginning with '#' is a comment.
std::string help_text(std::string_view usage, std::string_view option_text, std::string_view closing);

// The names an options text gives (-C, --directory, ...), each with whether its option takes a
// value, in order; and those of a table: what the tests hold the two to.
struct OptionName {
  std::string name;
  bool value = false;
  bool operator==(const OptionName&) const = default;
};
std::vector<OptionName> option_names(std::string_view option_text);
std::vector<OptionName> option_names(const std::vector<Option>& options);

}  // namespace o3avk::arguments
