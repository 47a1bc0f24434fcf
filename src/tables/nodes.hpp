#pragma once
// The node grids of the lookup tables and the altitude grid, constants of the program.

#include <array>

namespace o3avk::tables {

inline constexpr int n_layers = 60;
inline constexpr int n_levels = 61;
inline constexpr int n_albedo = 2;
inline constexpr int n_wavelength = 5;
inline constexpr int n_month = 12;
inline constexpr int n_column = 10;
inline constexpr int n_bands = 18;

inline constexpr std::array<double, n_albedo> albedo_nodes = {0.0, 1.0};
inline constexpr std::array<double, n_wavelength> wavelength_nodes = {440.0, 475.0, 510.0, 545.0, 580.0};
// The wavelengths a run may take, nm: those between the tables' first and last node.
inline constexpr double wavelength_first = wavelength_nodes.front();
inline constexpr double wavelength_last = wavelength_nodes.back();
inline constexpr std::array<double, n_column> column_nodes = {125.0, 175.0, 225.0, 275.0, 325.0,
                                                              375.0, 425.0, 475.0, 525.0, 575.0};
inline constexpr std::array<double, n_month> month_mid_days = {15.0,  46.0,  74.0,  105.0, 135.0, 166.0,
                                                               196.0, 227.0, 258.0, 288.0, 319.0, 349.0};
inline constexpr std::array<double, n_month> month_first_days = {1.0,   32.0,  60.0,  91.0,  121.0, 152.0,
                                                                 182.0, 213.0, 244.0, 274.0, 305.0, 335.0};

// The tables' Dobson unit, molecules per cm2: the first number of each table row is its column
// node times this (125 DU is 3.3584e18). Every column in DU the system reads or writes goes by
// it; HARP's unit system takes 446.2 umol/m2 instead, 2.68708e16 molecules per cm2, 1.4e-4 more.
inline constexpr double molecules_per_du = 2.6867e16;

// Level altitudes 0, 1, ..., 60 km and layer mid-points 0.5, ..., 59.5 km.
inline constexpr std::array<double, n_levels> z_level = [] {
  std::array<double, n_levels> z{};
  for (int i = 0; i < n_levels; ++i) z[i] = i;
  return z;
}();
inline constexpr std::array<double, n_layers> z_mid = [] {
  std::array<double, n_layers> z{};
  for (int i = 0; i < n_layers; ++i) z[i] = (z_level[i] + z_level[i + 1]) / 2;
  return z;
}();

}  // namespace o3avk::tables
