// o3avk: ozone column averaging kernels and profiles for one site and one wavelength.
// Exit status: 0 success, 1 an input or output failure, 2 settings refused.

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>

#include "driver/output_files.hpp"
#include "driver/run.hpp"
#include "textio/errors.hpp"

int main(int argc, char** argv) {
  o3avk::driver::RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--legacy-markers") options.markers = o3avk::evaluate::MarkerRules::legacy;
  // A file size limit then makes the write fail with its reason instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  o3avk::driver::remove_temporaries_on_signals();
  try {
    o3avk::driver::run(".", std::cout, options);
    std::cout.flush();
    return 0;
  } catch (const o3avk::SettingsRefused& refusal) {
    std::cout << ' ' << refusal.what() << '\n';
    std::cout.flush();
    return 2;
  } catch (const o3avk::InputError& failure) {
    std::cout.flush();
    std::cerr << "o3avk: " << failure.what() << '\n';
    return 1;
  } catch (const std::exception& failure) {
    std::cout.flush();
    std::cerr << "o3avk: " << failure.what() << '\n';
    return 1;
  }
}
