// o3avk-synth: writes a complete set of synthetic o3avk inputs into a folder.
//
//   o3avk-synth DIR [--measurements N] [--seed S] [--wavelength NM] [--lat DEG] [--lon DEG]
//                   [--albedo-mode 1|2] [--albedo A] [--unit 0|1] [--progress 0|1] [--no-tables]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "synth.hpp"

namespace {

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "o3avk-synth: %s\n"
               "usage: o3avk-synth DIR [--measurements N] [--seed S] [--wavelength NM] [--lat DEG] [--lon DEG]\n"
               "                       [--albedo-mode 1|2] [--albedo A] [--unit 0|1] [--progress 0|1] [--no-tables]\n",
               message);
  std::exit(2);
}

double number(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0') usage((std::string("not a number: ") + text).c_str());
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  o3avk::synth::Options options;
  std::string dir;
  bool tables = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--measurements") options.measurements = static_cast<std::size_t>(number(value()));
    else if (arg == "--seed") options.seed = static_cast<std::uint64_t>(number(value()));
    else if (arg == "--wavelength") options.wavelength = number(value());
    else if (arg == "--lat") options.latitude = number(value());
    else if (arg == "--lon") options.longitude = number(value());
    else if (arg == "--albedo-mode") options.albedo_mode = static_cast<int>(number(value()));
    else if (arg == "--albedo") options.ground_albedo = number(value());
    else if (arg == "--unit") options.unit_option = static_cast<int>(number(value()));
    else if (arg == "--progress") options.progress_option = static_cast<int>(number(value()));
    else if (arg == "--no-tables") tables = false;
    else if (!arg.empty() && arg[0] == '-') usage(("unknown option " + arg).c_str());
    else if (dir.empty()) dir = arg;
    else usage("more than one folder given");
  }
  if (dir.empty()) usage("no folder given");
  try {
    o3avk::synth::write_inputs(dir, options, tables);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "o3avk-synth: %s\n", e.what());
    return 1;
  }
  std::printf("o3avk-synth: synthetic inputs in %s (%zu measurements%s)\n", dir.c_str(), options.measurements,
              tables ? ", 18 kernel tables, 18 profile climatologies, 12 albedo maps" : "");
  return 0;
}
