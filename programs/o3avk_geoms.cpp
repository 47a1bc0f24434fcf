// o3avk-geoms: the station's ozone columns, kernels and a priori as a GEOMS file for the
// network's archive.

#include "geoms/geoms_command.hpp"

int main(int argc, char** argv) { return o3avk::geoms::run_geoms_program(argc, argv); }
