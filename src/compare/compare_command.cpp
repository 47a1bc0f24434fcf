#include "compare/compare_command.hpp"

#include <optional>
#include <string_view>

#include "compare/compare_option_text.hpp"
#include "files/errors.hpp"
#include "output/signals.hpp"
#include "output/standard_output.hpp"
#include "version/version.hpp"

namespace o3avk::compare {

namespace {

const arguments::Program program("o3avk-compare");

}  // namespace

std::vector<arguments::Option> compare_option_table(CompareCommand& command) {
  CompareOptions& o = command.options;
  // An option of a comparison's own, which the merge of its parts does not take.
  auto comparing = [&command](const char* name, std::function<void(const std::string&)> take) {
    return [&command, name, take](const std::string& value) {
      if (command.comparing.empty()) command.comparing = name;
      take(value);
    };
  };
  auto action = [&command](CompareCommand::Action a) {
    return [&command, a](const std::string&) { command.action = a; };
  };
  // clang-format off
  return {
      {"-o", nullptr, "a file name", [&o](const std::string& file) { o.output = file; }},
      {nullptr, "--csv", "a file name", [&o](const std::string& file) { o.csv = file; }},
      {nullptr, "--time", "a number of hours", comparing("--time", [&o](const std::string& text) {
         o.criteria.hours = program.positive_number("--time", text);
       })},
      {nullptr, "--distance", "a number of km", comparing("--distance", [&o, &command](const std::string& text) {
         o.criteria.km = program.positive_number("--distance", text);
         command.distance_given = true;
       })},
      {nullptr, "--filter", "HARP operations", comparing("--filter", [&o](const std::string& operations) {
         o.filter = operations;
       }), true},
      {nullptr, "--pick", "nearest or mean", comparing("--pick", [&o, &command](const std::string& pick) {
         if (pick == "nearest")
           o.criteria.pick = Pick::nearest;
         else if (pick == "mean")
           o.criteria.pick = Pick::mean;
         else
           program.refuse("--pick takes nearest or mean, found '" + files::shown_token(pick) + "'");
         command.pick_given = true;
       })},
      {nullptr, "--location", "station, airmass, footprint or layers",
       comparing("--location", [&o](const std::string& location) {
         const std::optional<Location> named = location_named(location);
         if (!named)
           program.refuse("--location takes station, airmass, footprint or layers, found '" +
                          files::shown_token(location) + "'");
         o.criteria.location = *named;
       })},
      {nullptr, "--pairs", "a file name", comparing("--pairs", [&o](const std::string& file) { o.pairs = file; })},
      {nullptr, "--keep-going", nullptr, comparing("--keep-going", [&o](const std::string&) { o.keep_going = true; })},
      {"-j", "--jobs", "a number", comparing("--jobs", [&o](const std::string& n) {
         o.workers = program.positive_count("--jobs", n);
       })},
      {nullptr, "--merge", nullptr, [&command](const std::string&) { command.merge = true; }},
      {"-h", "--help", nullptr, action(CompareCommand::Action::help)},
      {nullptr, "--version", nullptr, action(CompareCommand::Action::version)},
  };
  // clang-format on
}

std::string compare_help_text() {
  return arguments::help_text(
      "Usage: o3avk-compare STATION CORRELATIVE... (-o OUT.nc | --csv OUT.csv) [OPTION]...\n"
      "       o3avk-compare --merge PART.nc... (-o OUT.nc | --csv OUT.csv)\n"
      "The station's ozone columns against a satellite's or a model's profiles, smoothed with\n"
      "the station's kernels.\n"
      "\n"
      "STATION is a netCDF product of o3avk (or a folder of them, merged over months or not);\n"
      "each CORRELATIVE is a file HARP imports, or a folder of them. Each station record with a\n"
      "kernel is paired with the correlative samples within the time and the distance, their\n"
      "ozone brought to the kernel's layers as partial columns (the part of each layer above the\n"
      "station's altitude only, the a priori above the profile's top) and smoothed:\n"
      "sum A x + sum (1 - A) xa.\n",
      compare_option_text,
      "No value is zero ozone: where a sample's profile has none (a gap, below its lowest value,\n"
      "above its highest) the layers take the station's a priori, and each pair counts them.\n"
      "\n"
      "The outputs are written under temporary names and replaced together. On standard output:\n"
      "the station, the pairs, the records without a kernel, the samples read and left out, the\n"
      "difference smoothed minus station (mean and standard deviation, median and robust spread,\n"
      "DU and %), the unsmoothed difference, the correlation, then by month.\n"
      "\n"
      "Exit status: 0 success; 1 an input or output failure, or no pair at all (one line on\n"
      "standard error; nothing is written); 2 a command line the program does not take.\n");
}

int run_compare_program(int argc, char** argv) {
  return program.exit_status_of([&] {
    CompareCommand command;
    CompareOptions& options = command.options;
    options.command_line = program.quoted(argc, argv);
    options.workers = 0;  // every processor
    program.read(
        compare_option_table(command), [&command](const std::string& arg) { command.operands.push_back(arg); }, argc,
        argv);
    if (command.action == CompareCommand::Action::help) {
      output::write_standard_output(compare_help_text());
      return 0;
    }
    if (command.action == CompareCommand::Action::version) {
      output::write_standard_output(version::version_text());
      return 0;
    }
    if (command.merge) {
      if (!command.comparing.empty())
        program.refuse("--merge takes the parts, -o and --csv: " + command.comparing +
                       " belongs to the runs that made the parts");
      if (command.operands.empty())
        program.refuse("--merge needs the parts: the products of the runs over parts of the files");
      if (options.output.empty() && options.csv.empty())
        program.refuse("-o names the merged product, --csv its table: at least one of them is needed");
      MergeOptions m;
      m.parts = command.operands;
      m.output = options.output;
      m.csv = options.csv;
      m.command_line = options.command_line;
      output::install_signal_handlers();
      output::write_standard_output(run_merge(m));
      return 0;
    }
    if (command.operands.size() < 2) program.refuse("a station product and at least one correlative file are needed");
    if (options.output.empty() && options.csv.empty())
      program.refuse("-o names the comparison's product, --csv its table: at least one of them is needed");
    const std::string refused =
        location_refusal(options.criteria, command.distance_given, command.pick_given, SettingNames::options);
    if (!refused.empty()) program.refuse(refused);
    settle_pick(options.criteria);
    options.station = command.operands[0];
    options.correlative.assign(command.operands.begin() + 1, command.operands.end());
    output::install_signal_handlers();
    output::write_standard_output(run_comparison(options));
    return 0;
  });
}

}  // namespace o3avk::compare
