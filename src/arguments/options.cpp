#include "arguments/options.hpp"

#include <cmath>
#include <iostream>
#include <new>

#include "files/errors.hpp"
#include "textio/whole_token.hpp"

namespace o3avk::arguments {

void Program::refuse(const std::string& what) const { throw UsageError(what + "; see '" + name_ + " --help'"); }

void Program::report(const std::string& what) const { std::cerr << name_ << ": " << files::shown_text(what) << '\n'; }

int Program::exit_status_of(const std::function<int()>& body) const {
  // The inner handler's own report may run out of memory: the outer one says so.
  try {
    try {
      return body();
    } catch (const UsageError& e) {
      report(e.what());
      return 2;
    }
  } catch (const IoError& failure) {
    report(failure.what());
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& failure) {
    report(failure.what());
  }
  return 1;
}

void Program::read(const std::vector<Option>& options, const std::function<void(const std::string&)>& operand, int argc,
                   const char* const* argv) const {
  std::vector<bool> given(options.size(), false);
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      operand(std::string(arg));
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // The option, the name it was given by, and where in the argument an attached value starts.
    std::size_t found = options.size(), attached = 0;
    std::string_view used;
    for (std::size_t k = 0; k < options.size() && found == options.size(); ++k) {
      const Option& o = options[k];
      if (o.short_name != nullptr && arg.substr(0, 2) == o.short_name && (arg.size() == 2 || o.value != nullptr)) {
        found = k;
        used = o.short_name;
        attached = arg.size() > 2 && arg[2] == '=' ? 3 : 2;
      } else if (o.long_name != nullptr) {
        const std::string_view name = o.long_name;
        if (arg == name || (arg.substr(0, name.size()) == name && arg[name.size()] == '=')) {
          found = k;
          used = name;
          attached = name.size() + 1;
        }
      }
    }
    if (found == options.size()) refuse("unknown option '" + files::shown_token(arg) + "'");
    const Option& o = options[found];
    const std::string name(used);
    if (o.once && given[found]) refuse("option '" + name + "' given twice");
    given[found] = true;
    std::string value;
    if (o.value == nullptr) {
      if (arg.size() > used.size()) refuse("option '" + name + "' takes no value");
    } else if (arg.size() > used.size()) {
      value = arg.substr(attached);
    } else {
      if (i + 1 >= argc) refuse("option '" + name + "' needs " + o.value);
      value = argv[++i];
    }
    if (o.value != nullptr && value.empty() && !o.empty_value) refuse("option '" + name + "' needs " + o.value);
    o.take(value);
  }
}

std::string Program::quoted(int argc, const char* const* argv) const {
  std::string text = name_;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool quote = arg.empty() || arg.find_first_of(" \t'\"") != std::string_view::npos;
    text.push_back(' ');
    if (quote) text.push_back('\'');
    text.append(arg);
    if (quote) text.push_back('\'');
  }
  return text;
}

unsigned Program::positive_count(std::string_view option, std::string_view text) const {
  unsigned value = 0;
  if (!textio::whole_token(text, value) || value == 0)
    refuse(std::string(option) + " needs a positive whole number, found '" + files::shown_token(text) + "'");
  return value;
}

double Program::positive_number(std::string_view option, std::string_view text) const {
  double value = NAN;
  if (!textio::whole_token(text, value) || !(value > 0) || !std::isfinite(value))
    refuse(std::string(option) + " needs a positive number, found '" + files::shown_token(text) + "'");
  return value;
}

namespace {

// The blocks of an options text: each option's line of names, and its description joined.
template <class Each>
void each_block(std::string_view rest, const Each& each) {
  std::string_view names;
  std::string description;
  auto flush = [&] {
    if (!names.empty()) each(names, description);
    names = {};
    description.clear();
  };
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line.substr(0, 2) == "  ") {
      if (!description.empty()) description += ' ';
      description.append(line.substr(2));
      continue;
    }
    flush();
    names = line;
  }
  flush();
}

}  // namespace

std::string help_text(std::string_view usage, std::string_view option_text, std::string_view closing) {
  std::string text(usage);
  text += "\nOptions:\n";
  constexpr std::size_t indent = 24;
  constexpr std::size_t width = 80;
  each_block(option_text, [&](std::string_view line, const std::string& description) {
    std::string names = line[1] == '-' ? "      " + std::string(line) : "  " + std::string(line);
    if (names.size() + 2 > indent)
      names += "\n" + std::string(indent - 2, ' ');
    else
      names.resize(indent - 2, ' ');
    text += names + "  ";
    std::size_t column = text.size() - (text.rfind('\n') + 1);
    std::size_t from = 0;
    while (from < description.size()) {
      std::size_t end = description.find(' ', from);
      if (end == std::string::npos) end = description.size();
      const std::string_view word(description.data() + from, end - from);
      if (column > indent && column + 1 + word.size() > width) {
        text += "\n" + std::string(indent, ' ');
        column = indent;
      } else if (column > indent) {
        text += ' ';
        ++column;
      }
      text.append(word);
      column += word.size();
      from = end + 1;
    }
    text += '\n';
  });
  text += '\n';
  text += closing;
  return text;
}

std::vector<OptionName> option_names(std::string_view option_text) {
  std::vector<OptionName> names;
  each_block(option_text, [&](std::string_view line, const std::string&) {
    // "-C, --directory DIR": the names begin with '-', a comma after each but the last; the
    // value, where there is one, follows them.
    std::vector<std::string> words;
    for (std::size_t from = 0; from < line.size();) {
      const std::size_t end = std::min(line.find(' ', from), line.size());
      if (end > from) words.emplace_back(line.substr(from, end - from));
      from = end + 1;
    }
    std::size_t n = 0;
    while (n < words.size() && words[n][0] == '-') {
      if (words[n].back() == ',') words[n].pop_back();
      ++n;
    }
    for (std::size_t k = 0; k < n; ++k) names.push_back({words[k], n < words.size()});
  });
  return names;
}

std::vector<OptionName> option_names(const std::vector<Option>& options) {
  std::vector<OptionName> names;
  for (const Option& o : options) {
    if (o.short_name != nullptr) names.push_back({o.short_name, o.value != nullptr});
    if (o.long_name != nullptr) names.push_back({o.long_name, o.value != nullptr});
  }
  return names;
}

}  // namespace o3avk::arguments
