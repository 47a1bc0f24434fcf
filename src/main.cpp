// o3avk: ozone column averaging kernels and profiles for one site and one wavelength.
// Exit status: 0 success, 1 an input or output failure, 2 settings refused.

#include <malloc.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <string_view>

#include "driver/output_pair.hpp"
#include "driver/run.hpp"
#include "driver/standard_output.hpp"
#include "textio/errors.hpp"

int main(int argc, char** argv) {
  o3avk::driver::RunOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--legacy-markers") options.markers = o3avk::evaluate::MarkerRules::legacy;
  // One heap for all threads: they allocate little, and every further heap would reserve 64 MB
  // of address space, which under an address-space limit (ulimit -v) leaves none for the tables.
  mallopt(M_ARENA_MAX, 1);
  // A file size limit then makes the write fail with its reason instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  o3avk::driver::install_signal_handlers();
  try {
    try {
      o3avk::driver::run(".", options);
      return 0;
    } catch (const o3avk::driver::SettingsRefused& refusal) {
      o3avk::driver::write_standard_output(std::string(" ") + refusal.what() + "\n");
      return 2;
    }
  } catch (const o3avk::InputError& failure) {
    std::cerr << "o3avk: " << failure.what() << '\n';
  } catch (const std::bad_alloc&) {
    std::cerr << "o3avk: out of memory\n";
  } catch (const std::exception& failure) {
    std::cerr << "o3avk: " << failure.what() << '\n';
  }
  return 1;
}
