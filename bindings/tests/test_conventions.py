"""The netCDF product in the tools its users read it with: HARP's own check, xarray by date and
by its CF coordinates, udunits2 on the units of each standard name, CDO and NCO."""

import os
import random
import re
import shutil
import subprocess
import unittest

import numpy as np

from support import FolderTest, date_of, month_list, run_tool, write_list

try:
    import netCDF4
    import xarray
except ImportError:  # pragma: no cover
    netCDF4 = xarray = None

# The canonical unit of each standard name the product uses. A standard name not in this table
# fails the test: a new one is added here on purpose, with the unit CF's table gives it.
CANONICAL_UNITS = {
    "time": "seconds since 1970-01-01",
    "latitude": "degree_north",
    "longitude": "degree_east",
    "surface_altitude": "m",
    "radiation_wavelength": "m",
    "altitude": "m",
    "atmosphere_mole_content_of_ozone": "mol m-2",
    "surface_albedo": "1",
    "solar_zenith_angle": "degree",
    "solar_azimuth_angle": "degree",
}
STATION_ARGS = ["--site-name", "Ny-Ålesund", "--site-altitude", "15"]
YEAR_MONTHS = (1, 2, 4, 5, 8, 11, 12)  # a year's list with months missing


def missing(*programs):
    return not all(shutil.which(p) for p in programs)


def month_of(year, day):
    return date_of(year, day).strftime("%Y-%m")


@unittest.skipIf(netCDF4 is None, "python3-netcdf4 or python3-xarray is not installed")
class ReadByUsersTools(FolderTest):
    def product(self, folder, *args):
        status, _, err = run_tool(folder, "--netcdf", "p.nc", *args)
        self.assertEqual(status, 0, err)
        return os.path.join(folder, "p.nc")

    def year_product(self):
        """A product of a year's list at 45.5 N, not in time order, and the list."""
        folder = self.station_folder("year", "--measurements", 1)
        rows = [row for month in YEAR_MONTHS for row in month_list(2021, month, 4)]
        random.Random(1).shuffle(rows)
        write_list(folder, rows)
        return self.product(folder, *STATION_ARGS), rows

    @unittest.skipIf(missing("harpcheck"), "harp is not installed")
    def test_harpcheck_passes(self):
        for name, synth_args, tool_args in (("station given, unit 0", ["--unit", 0], STATION_ARGS),
                                            ("no station, unit 1", ["--unit", 1], [])):
            with self.subTest(name):
                product = self.product(self.station_folder(name.replace(" ", "_").replace(",", ""),
                                                           "--measurements", 50, *synth_args), *tool_args)
                done = subprocess.run(["harpcheck", product], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn("[OK]", done.stdout)

    def test_xarray_indexes_an_unsorted_list_by_date(self):
        folder = self.station_folder("unsorted", "--measurements", 2000)
        path = os.path.join(folder, "measurements.dat")
        with open(path) as f:
            lines = f.read().splitlines()
        # The first measurement again, later in the list, and a measurement without a day.
        lines += [lines[0], "2020 nan 300"]
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        rows = [(int(y), float(d), float(c)) for y, d, c in (line.split() for line in lines)]
        dates = [None if np.isnan(d) else date_of(y, d) for y, d, _ in rows]
        in_time_order = sorted((i for i, t in enumerate(dates) if t is not None), key=lambda i: dates[i])

        with xarray.open_dataset(self.product(folder, *STATION_ARGS)) as ds:
            t = ds.time.values
            self.assertEqual(t.dtype.kind, "M")
            self.assertFalse(np.isnat(t).any())
            self.assertTrue((np.diff(t) > np.timedelta64(0)).all())
            self.assertEqual(list(ds.list_index.values), in_time_order)

            month = dates[0].strftime("%Y-%m")  # the month of the repeated measurement
            listed = [i for i in in_time_order if dates[i].strftime("%Y-%m") == month]
            self.assertGreater(len(listed), 3)
            picked = ds.sel(time=slice(month, month))
            self.assertEqual(list(picked.list_index.values), listed)
            np.testing.assert_array_equal(picked.O3_column_number_density.values, [rows[i][2] for i in listed])

            monthly = ds.resample(time="MS").mean()
            first, last = dates[in_time_order[0]], dates[in_time_order[-1]]
            self.assertEqual(monthly.sizes["time"], (last.year - first.year) * 12 + last.month - first.month + 1)
            self.assertAlmostEqual(float(monthly.O3_column_number_density.sel(time=month)),
                                   np.mean([rows[i][2] for i in listed]), places=9)

            for name in ("latitude", "longitude", "sensor_altitude", "location_name"):
                self.assertIn(name, ds.coords)
                self.assertNotIn(name, ds.data_vars)
            self.assertEqual(str(ds.location_name.values), "Ny-Ålesund")
            self.assertEqual([name for name in ds.variables if "long_name" not in ds[name].attrs], [])

    @unittest.skipIf(missing("udunits2"), "udunits-bin is not installed")
    def test_units_convert_to_the_standard_names_canonical_units(self):
        product = self.product(self.station_folder("units", "--measurements", 5), *STATION_ARGS)
        with netCDF4.Dataset(product) as nc:
            named = {name: (v.standard_name, v.units) for name, v in nc.variables.items()
                     if "standard_name" in v.ncattrs()}
        self.assertGreater(len(named), 5)
        for name, (standard_name, units) in named.items():
            with self.subTest(name, standard_name=standard_name, units=units):
                self.assertIn(standard_name, CANONICAL_UNITS, "a standard name the table does not hold")
                want = CANONICAL_UNITS[standard_name]
                # udunits2 exits with 0 also where the units do not convert; it says so on
                # standard error.
                done = subprocess.run(["udunits2", "-H", units or "1", "-W", want], stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertIn(want, done.stdout)

    @unittest.skipIf(missing("cdo"), "cdo is not installed")
    def test_cdo_takes_a_year_and_its_monthly_means(self):
        product, rows = self.year_product()
        done = subprocess.run(["cdo", "info", product], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        monthly = os.path.join(self.scratch, "monmean.nc")
        done = subprocess.run(["cdo", "monmean", product, monthly], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        months = sorted({month_of(y, d) for y, d, _ in rows})
        with xarray.open_dataset(monthly) as ds:
            self.assertEqual([str(t)[:7] for t in ds.time.values], months)
            np.testing.assert_allclose(ds.O3_column_number_density.values,
                                       [np.mean([c for y, d, c in rows if month_of(y, d) == m]) for m in months],
                                       rtol=1e-12)

    @unittest.skipIf(missing("ncks"), "nco is not installed")
    def test_ncks_prints_a_variable_with_its_coordinates(self):
        product, _ = self.year_product()
        done = subprocess.run(["ncks", "-H", "-v", "solar_zenith_angle", product], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        printed = re.search(r"^\s*solar_zenith_angle = ([^;]*) ;", done.stdout, re.MULTILINE).group(1)
        with netCDF4.Dataset(product) as nc:
            np.testing.assert_allclose([float(x) for x in printed.split(",")], nc["solar_zenith_angle"][:],
                                       rtol=1e-14)
        # NCO takes the variable's coordinates with it, as its coordinates attribute names them.
        for name in ("time", "latitude", "longitude", "sensor_altitude", "location_name"):
            self.assertRegex(done.stdout, rf"(?m)^\s*{name} = ")


if __name__ == "__main__":
    unittest.main()
