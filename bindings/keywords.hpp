#pragma once
// The keywords that several calls take, each declared once: the run's choices, which Station,
// Station.from_folder and run take, into the `choices` of their arguments (choices::RunChoices);
// the station's name and altitude, into their `station` (product::Station).

#include <cmath>

#include "choices/run_choices.hpp"
#include "face.hpp"
#include "module.hpp"

namespace o3avk::python {

// The run's choices: a new choice is a row here, beside its field of choices::RunChoices.
template <class T>
Keywords<T> choice_keywords() {
  return {
      {"legacy_markers", "False",
       "compute as earlier tools did (the tool's --legacy-markers): missing rows and marker values interpolated as "
       "numbers, the maps read at the tables' latitude, the longitude clamped without whole turns",
       [](const py::object& given, T& into) {
         into.choices.markers =
             flag_of("legacy_markers", given) ? site::MarkerRules::legacy : site::MarkerRules::mended;
       },
       [](const T& from) -> py::object { return py::bool_(from.choices.markers == site::MarkerRules::legacy); }},
  };
}

// What a product says of the station besides the settings, and the scattering altitude of its air
// masses, which is checked against the station's altitude.
template <class T>
Keywords<T> station_keywords() {
  return {
      {"site_name", "None",
       "the station's name its products and Datasets record (the tool's --site-name; None: \"unknown\")",
       [](const py::object& given, T& into) {
         if (!given.is_none()) into.station.name = station_name_of(given);
       },
       [](const T& from) -> py::object { return py::str(from.station.name); }},
      {"site_altitude", "None",
       "the station's altitude above sea level in m, -500 ... 9000 (the tool's --site-altitude; None: NaN)",
       [](const py::object& given, T& into) {
         if (!given.is_none()) into.station.altitude = station_altitude_of(given);
         // The light paths end at the station: its air masses are placed from its altitude.
         into.choices.station_altitude = product::station_altitude_km(into.station);
       },
       [](const T& from) -> py::object { return py::float_(from.station.altitude); }},
      // A run choice, but checked against the station's altitude: taken after it.
      {"scattering_altitude", "None",
       "the altitude in km, 0 ... 80 and at least 0.5 km above the station, at which the air masses take sunlight "
       "to be scattered into the zenith (the tool's --scattering-altitude; None: the single-scattering table's at "
       "the wavelength and each zenith angle)",
       [](const py::object& given, T& into) {
         if (!given.is_none()) into.choices.scattering_altitude = scattering_altitude_of(given, into.station.altitude);
       },
       [](const T& from) -> py::object {
         const double km = from.choices.scattering_altitude;
         return std::isnan(km) ? py::object(py::none()) : py::object(py::float_(km));
       }},
  };
}

}  // namespace o3avk::python
