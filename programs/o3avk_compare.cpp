// o3avk-compare: the station's ozone columns against a satellite's or a model's profiles,
// smoothed with the station's kernels.

#include "compare/compare_command.hpp"

int main(int argc, char** argv) { return o3avk::compare::run_compare_program(argc, argv); }
