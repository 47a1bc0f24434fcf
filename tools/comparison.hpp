#pragma once
// Demonstration data for comparing the station with a satellite and a model, all from one
// synthetic true atmosphere, so that the comparison's answer is known: the satellite 3 % low, the
// model 4 % high. The station's list holds the twilight measurements of 2020 at the site; the
// truth is, for every time, the a priori profile that o3avk gives for the station's column then.

#include <string>
#include <vector>

#include "synth.hpp"

namespace o3avk::synth {

inline constexpr int comparison_year = 2020;
inline constexpr double satellite_factor = 0.97;
inline constexpr double model_factor = 1.04;

// The folders the comparison's files go into, below the station folder.
inline const std::vector<std::string> comparison_folders = {"satellite", "model", "comparison"};

// Whether this build can write them: the satellite's and the model's files are netCDF.
bool comparison_available();

// The files of a comparison at the options' site and seed: the measurement list (under
// options.measurement_file), comparison/truth.nc, comparison/README.txt, satellite/S5P_O3_2020MMDD.nc
// for each day and model/MODEL_O3_2020MM.nc for each month. The truth is worked out now, from
// the tables o3avk-synth writes. The netCDF library must be loadable (product::netcdf_library).
std::vector<InputFile> comparison_files(const Options& options);

}  // namespace o3avk::synth
