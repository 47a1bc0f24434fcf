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

// The vortex edge: the same truth but for its column, which rises by 100 DU over 500 km across a
// meridian 50 km west of the site (vortex_edge_km), so that where a twilight measurement looks
// matters. The station's list holds the twilight measurements of March 2020, each column the
// truth along the measurement's own light path (the product's air mass: its kernel over the truth
// at each layer's air-mass point, and its a priori beside it); the satellite holds the truth
// itself, in pixels of 30 km over 1800 by 600 km around the site, one pass a day at 13:30 local
// mean solar time, as partial columns on the kernel's 1 km layers.
inline constexpr double vortex_edge_km = 50.0;    // west of the site
inline constexpr double vortex_step_du = 100.0;   // from the vortex (west) to outside it (east)
inline constexpr double vortex_width_km = 500.0;  // over which the column rises
inline constexpr int vortex_month = 3;            // March
inline const std::vector<std::string> vortex_folders = {"satellite", "comparison"};

// The files of the vortex edge at the options' site and seed: the measurement list,
// comparison/truth.nc, comparison/README.txt and satellite/VORTEX_O3_202003DD.nc for each day.
std::vector<InputFile> vortex_edge_files(const Options& options);

}  // namespace o3avk::synth
