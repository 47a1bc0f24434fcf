"""Station.evaluate and Station.dataset against the tool's own outputs: its netCDF product bit for
bit, its text files to their printed digits."""

import os
import unittest
import warnings

import numpy as np

import o3avk
from support import FolderTest, bits, e104, record_layers, run_tool

try:
    import netCDF4
    import xarray
except ImportError:  # pragma: no cover
    netCDF4 = None

# A site, the tool's options for its folder, and the Station arguments that say the same.
SITES = [
    ("mid-latitude", ["--lat", 45.5, "--lon", 7.25], dict(latitude=45.5, longitude=7.25)),
    ("polar", ["--lat", 78.9, "--lon", 11.9], dict(latitude=78.9, longitude=11.9)),
    ("southern polar, fixed albedo", ["--lat", -77.85, "--lon", 166.67, "--albedo-mode", 2, "--albedo", 0.8],
     dict(latitude=-77.85, longitude=166.67, albedo=0.8)),
]
UNITS = [(0, "vmr", "O3_volume_mixing_ratio_apriori"), (1, "molec/cm3", "O3_number_density_apriori")]
MARKERS = [(False, []), (True, ["--legacy-markers"])]


def read_product(path):
    with netCDF4.Dataset(path) as nc:
        nc.set_auto_maskandscale(False)
        variables = {name: (v.dimensions, {a: v.getncattr(a) for a in v.ncattrs()}, np.array(v[...]))
                     for name, v in nc.variables.items()}
        attributes = {a: nc.getncattr(a) for a in nc.ncattrs()}
        dimensions = {name: len(d) for name, d in nc.dimensions.items()}
    return dimensions, variables, attributes


@unittest.skipIf(netCDF4 is None, "python3-netcdf4 or python3-xarray is not installed")
class AgainstTheTool(FolderTest):
    def test_evaluate_is_the_product_and_the_records(self):
        for site, synth_args, values in SITES:
            for unit_option, unit, prof_name in UNITS:
                folder = self.station_folder(f"{site}-{unit_option}".replace(" ", "_").replace(",", ""),
                                             "--measurements", 1500, "--unit", unit_option, *synth_args)
                for legacy, tool_args in MARKERS:
                    with self.subTest(site=site, unit=unit, legacy_markers=legacy):
                        status, _, err = run_tool(folder, "--netcdf", "p.nc", *tool_args)
                        self.assertEqual(status, 0, err)
                        _, v, _ = read_product(os.path.join(folder, "p.nc"))
                        # The product holds the list as read, in time order; list_index is the
                        # place in the list, which the evaluation and the text files keep.
                        listed = np.loadtxt(os.path.join(folder, "measurements.dat"))
                        place = v["list_index"][2]
                        np.testing.assert_array_equal(
                            np.column_stack([v[n][2] for n in ("year", "day_of_year", "O3_column_number_density")]),
                            listed[place])
                        self.assertTrue((np.diff(v["time"][2]) > 0).all())
                        year, day, column = listed.T

                        stations = [o3avk.Station.from_folder(folder, legacy_markers=legacy),
                                    o3avk.Station(folder, wavelength=494, unit=unit, legacy_markers=legacy, **values)]
                        for station in stations:
                            r = station.evaluate(year, day, column)
                            np.testing.assert_array_equal(bits(r.kernel[place]),
                                                          bits(v["O3_column_number_density_avk"][2]))
                            np.testing.assert_array_equal(bits(r.profile[place]), bits(v[prof_name][2]))
                            np.testing.assert_array_equal(bits(r.albedo[place]), bits(v["surface_albedo"][2]))
                            # Polar night holds no value.
                            if site == "polar" and not legacy:
                                self.assertTrue(np.isnan(r.kernel).all(axis=1).any())
                            self.assertFalse((r.kernel == -90000).any())

                            for name, written in (("o3_avk_output.dat", r.kernel), ("o3_prof_output.dat", r.profile)):
                                printed = record_layers(os.path.join(folder, name))
                                expected = [[e104(x) for x in row] for row in written.tolist()]
                                self.assertEqual(len(printed), len(expected))
                                for i, (p, e) in enumerate(zip(printed, expected)):
                                    self.assertEqual(p, e, f"{name}, record {i + 1}")

    def test_dataset_is_the_product(self):
        for unit_option, unit, _ in UNITS:
            with self.subTest(unit=unit):
                folder = self.station_folder(f"ds-{unit_option}", "--measurements", 500, "--unit", unit_option,
                                             "--lat", 78.9, "--lon", 11.9)
                status, _, err = run_tool(folder, "--netcdf", "p.nc")
                self.assertEqual(status, 0, err)
                dims, v, attrs = read_product(os.path.join(folder, "p.nc"))
                station = o3avk.Station.from_folder(folder)
                ds = station.dataset(*np.loadtxt(os.path.join(folder, "measurements.dat")).T)

                # The station's name is text: xarray decodes its characters' dimension away.
                self.assertEqual(dict(ds.sizes), {d: n for d, n in dims.items() if not d.startswith("string_")})
                self.assertEqual(list(ds.variables), list(v))
                # Decoded as xarray decodes the file: dates, coordinates, attributes, values.
                with xarray.open_dataset(os.path.join(folder, "p.nc")) as opened:
                    for name, (dimensions, var_attrs, data) in v.items():
                        self.assertEqual(ds[name].dims, tuple(d for d in dimensions if not d.startswith("string_")),
                                         name)
                        self.assertEqual(ds[name].attrs, opened[name].attrs, name)
                        self.assertEqual(ds[name].dtype, opened[name].dtype, name)
                        if ds[name].dtype.kind in "MO":
                            np.testing.assert_array_equal(ds[name].values, opened[name].values, name)
                        else:
                            np.testing.assert_array_equal(bits(ds[name].values), bits(data), name)
                    self.assertEqual(list(ds.coords), list(opened.coords))
                self.assertEqual(ds["time"].dtype.kind, "M")
                # By date and by altitude, as the product's readers select.
                day = ds.time.values[np.isfinite(ds.O3_column_number_density_avk.values).all(axis=1)][3]
                picked = ds.sel(time=day)
                self.assertEqual(int(picked.index.values), int(np.flatnonzero(ds.time.values == day)[0]))
                self.assertEqual(float(ds.swap_dims(vertical="altitude").sel(altitude=20.5).altitude), 20.5)

                # Only the history and the list of files read differ: the dataset was made by a
                # method, and the station read no measurement list.
                self.assertEqual(list(ds.attrs), list(attrs))
                for name, value in attrs.items():
                    if name in ("history", "input_files_sha256"):
                        continue
                    np.testing.assert_equal(ds.attrs[name], value, name)  # NaN where no altitude was given
                self.assertEqual(ds.attrs["history"].split(" ")[1], attrs["history"].split(" ")[1])
                product_files = attrs["input_files_sha256"].splitlines()
                self.assertEqual(ds.attrs["input_files_sha256"].splitlines(),
                                 [line for line in product_files if not line.endswith("  measurements.dat")])
                self.assertEqual(len(product_files), 18)

    def test_times_are_dates_readers_decode(self):
        nan = float("nan")
        lists = [  # the measurements' years and days, the dates xarray decodes in time order, how many have none
            ("outside the years", [(2261, 365), (2020, 100), (2000, 1e300), (10000, 1), (0, 366), (nan, 100)],
             ["2020-04-09", "2261-12-31"], 4),
            # Before 1582 the calendar decides: the standard one, Julian there, gives 1499-12-23.
            ("proleptic Gregorian", [(2020, 100), (1500, 1)], ["1500-01-01", "2020-04-09"], 0),
        ]
        folder = self.station_folder("times", "--measurements", 3)
        station = o3avk.Station.from_folder(folder)
        product = os.path.join(folder, "p.nc")
        for name, measurements, dates, without in lists:
            with self.subTest(name):
                with open(os.path.join(folder, "measurements.dat"), "w") as f:
                    f.writelines(f"{year} {day} 300\n" for year, day in measurements)
                status, _, err = run_tool(folder, "--netcdf", "p.nc")
                self.assertEqual(status, 0, err)
                warning = (f"{without} measurements have no time (a year or a day that is not a number, or a time "
                           "outside the years 1 to 9999): the product's time series leaves them out, and the text "
                           "files hold them")
                self.assertEqual(err, f"o3avk: warning: {product}: {warning}\n" if without else "")
                year, day = np.array(measurements).T
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    ds = station.dataset(year, day, 300)
                    with xarray.open_dataset(product) as opened:
                        for decoded in (opened, ds):
                            self.assertEqual([str(t)[:10] for t in decoded.time.values], dates)
                            self.assertEqual(decoded.time.encoding["calendar"], "proleptic_gregorian")
                            self.assertEqual(list(decoded.list_index.values), [1, 0])
                ours = [str(w.message) for w in caught if w.category is UserWarning]
                self.assertEqual(ours, [f"o3avk: {warning}"] if without else [])


if __name__ == "__main__":
    unittest.main()
