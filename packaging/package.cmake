# The Debian packages cpack -G DEB makes from the install: o3avk, and o3avk-compare and o3avk-geoms
# where their libraries were found, each with its description and what it depends on. Included
# by CMakeLists.txt after the install rules, in its scope.
set(CPACK_PACKAGE_NAME o3avk)
set(CPACK_PACKAGE_VENDOR "o3avk")
set(CPACK_PACKAGE_CONTACT "${O3AVK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ozone column averaging kernels for ground-based visible measurements")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "o3avk turns precomputed lookup tables (averaging kernels and ozone profile
climatologies of 10-degree latitude bands, monthly ground-albedo maps) into the
ozone column averaging kernel and the matching a priori ozone profile of every
measurement in a list, for one ground-based site and one visible wavelength
(440 to 580 nm), as measured by zenith-sky spectrometers.
.
It writes them as two fixed-width text files in the layout stations' scripts
read and, on request, as a netCDF product in the HARP conventions, with which
HARP smooths a model's or a satellite's ozone profiles for comparison with the
station's columns. The package holds the tool, o3avk-synth (synthetic station
folders), o3avk-plot (quick-look plots of a product) and the Python module
o3avk; the comparison with satellites and models, o3avk-compare, comes in a
package of its own.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Neither the binaries nor the module carry their debug symbols in the package.
set(CPACK_STRIP_FILES ON)
# o3avk-plot is a Python 3 script; the module is built for one Python version.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
if(TARGET o3avk_python)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${O3AVK_PYTHON_DEPENDS}")
endif()
# The tool loads the netCDF library itself, out of dpkg-shlibdeps' sight, and only to write a
# product: every run without --netcdf works without it, and one with --netcdf says in one line
# that it cannot be loaded. So it is recommended, not required; so are the Python packages that
# o3avk-plot and the module import.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-netcdf4, python3-matplotlib")
if(NETCDF_FOUND)
  o3avk_debian_library_package("${O3AVK_NETCDF_SONAME}" O3AVK_NETCDF_PACKAGE)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${O3AVK_NETCDF_PACKAGE}, ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
endif()
# The Python module needs numpy to be imported, xarray only for Station.dataset.
if(TARGET o3avk_python)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-xarray, harp")
  if(TARGET o3avk-compare)
    string(APPEND CPACK_DEBIAN_PACKAGE_SUGGESTS ", o3avk-compare")
  endif()
  if(TARGET o3avk-geoms)
    string(APPEND CPACK_DEBIAN_PACKAGE_SUGGESTS ", o3avk-geoms")
  endif()
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_O3AVK_PACKAGE_NAME o3avk)
set(CPACK_COMPONENTS_ALL o3avk)
if(TARGET o3avk-compare)
  list(APPEND CPACK_COMPONENTS_ALL compare)
  set(CPACK_DEBIAN_COMPARE_PACKAGE_NAME o3avk-compare)
  set(CPACK_DEBIAN_COMPARE_PACKAGE_SECTION science)
  # HARP's library comes through dpkg-shlibdeps; the station products it reads, from o3avk.
  set(CPACK_DEBIAN_COMPARE_PACKAGE_DEPENDS "o3avk (= ${PROJECT_VERSION})")
  if(TARGET o3avk_compare_python)
    string(APPEND CPACK_DEBIAN_COMPARE_PACKAGE_DEPENDS ", ${O3AVK_PYTHON_DEPENDS}")
  endif()
  set(CPACK_DEBIAN_COMPARE_PACKAGE_RECOMMENDS "python3-xarray, python3-numpy")
  # o3avk.compare(..., client=) takes a dask.distributed Client; nothing else needs dask.
  set(CPACK_DEBIAN_COMPARE_PACKAGE_SUGGESTS "harp, python3-distributed")
  # (The summary line is the one both packages share.)
  set(CPACK_DEBIAN_COMPARE_DESCRIPTION "This package holds o3avk-compare, the station's columns against satellites
and models. It pairs the records of an o3avk netCDF product with the profiles
of a satellite or a model (any product HARP imports), within a time and a
distance, brings each profile to the kernel's 60 layers as partial columns,
smooths it with the station's kernel (sum A x + sum (1 - A) xa) and writes the
pairs as a netCDF product and a table, with the bias and the correlation on
standard output. It also gives the Python module o3avk its compare function.
It is built on HARP's C library, which the rest of o3avk never needs.")
endif()
if(TARGET o3avk-geoms)
  list(APPEND CPACK_COMPONENTS_ALL geoms)
  set(CPACK_DEBIAN_GEOMS_PACKAGE_NAME o3avk-geoms)
  set(CPACK_DEBIAN_GEOMS_PACKAGE_SECTION science)
  # The HDF5, HDF4 and netCDF libraries come through dpkg-shlibdeps; the products it reads, from o3avk.
  set(CPACK_DEBIAN_GEOMS_PACKAGE_DEPENDS "o3avk (= ${PROJECT_VERSION})")
  if(TARGET o3avk_geoms_python)
    string(APPEND CPACK_DEBIAN_GEOMS_PACKAGE_DEPENDS ", ${O3AVK_PYTHON_DEPENDS}")
  endif()
  set(CPACK_DEBIAN_GEOMS_PACKAGE_SUGGESTS "harp")
  set(CPACK_DEBIAN_GEOMS_DESCRIPTION "This package holds o3avk-geoms, the station's delivery file for its network's
archive. It writes the records of o3avk netCDF products (their columns,
kernels and a priori profiles, with the uncertainties, air mass factors,
times and cloud conditions the station adds) as a GEOMS file of the template
GEOMS-TE-UVVIS-DOAS-ZENITH-GAS: version 007 in HDF5, 006 and 004 in HDF4,
as HARP reads them. It also gives the Python module o3avk its geoms
function. It is built on the HDF5 and HDF4 libraries, which the rest of
o3avk never needs.")
endif()
include(CPack)
