// o3avk: ozone column averaging kernels and profiles for one site and one wavelength.

#include "cli/program.hpp"

int main(int argc, char** argv) { return o3avk::cli::run_program(argc, argv); }
