// o3avk: ozone column averaging kernels and profiles for one site and one wavelength.

#include "driver/program.hpp"

int main(int argc, char** argv) { return o3avk::driver::run_program(argc, argv); }
