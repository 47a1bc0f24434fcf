"""The tool's products in the field's own client: a model's profiles collocated with a station's
products and smoothed by HARP (harpcollocate, harpconvert's derive_smoothed_column), against the
smoothing computed here from the product's kernel and a priori; the README's example as a user
pastes it, and its merge of monthly products."""

import csv
import os
import re
import shutil
import subprocess
import unittest

import numpy as np

from support import FolderTest, bits, date_of, month_list, run_tool, write_list

try:
    import netCDF4
except ImportError:  # pragma: no cover
    netCDF4 = None
try:
    import xarray
except ImportError:  # pragma: no cover
    xarray = None

HARP = all(shutil.which(p) for p in ("harpcollocate", "harpconvert", "harpmerge"))
README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")

KM_IN_CM = 1e5
MODEL_EDGES = np.arange(0.0, 61.0, 2.0)  # the model's own grid: 30 layers of 2 km


def read(path, *names):
    with netCDF4.Dataset(path) as nc:
        values = [nc[name][...] for name in names]
    return [v.filled(np.nan) if np.ma.isMaskedArray(v) else np.array(v) for v in values]


def assert_close_where_finite(got, want):
    """NaN in the same places, and the finite values equal to 1e-9 (relative); returns how many
    are finite."""
    np.testing.assert_array_equal(np.isnan(got), np.isnan(want))
    finite = np.isfinite(want)
    np.testing.assert_allclose(got[finite], want[finite], rtol=1e-9, atol=0)
    return finite.sum()


def model_profiles(n):
    """Ozone number densities on the model's grid, one profile per measurement, each a little
    different: a peak near 22 km over a floor."""
    mid = (MODEL_EDGES[:-1] + MODEL_EDGES[1:]) / 2
    return np.array([4e12 * np.exp(-((mid - 22.0 - k % 5) / 7.0) ** 2) + 1e10 for k in range(n)])


def readme_script(command):
    """The README's indented block that holds `command`, as a script."""
    with open(README) as f:
        text = f.read()
    block = next(b for b in re.findall(r"(?:^    .*\n)+", text, re.MULTILINE) if command in b)
    return "\n".join(line[4:] for line in block.splitlines())


def write_model(path, product, number_density=None, edges=MODEL_EDGES):
    """A model product in HARP's format, 10 minutes after each of the product's measurements (or
    of the products', a list of them, one after the other) and 0.05 degrees north of the station."""
    products = [product] if isinstance(product, str) else product
    t = np.concatenate([read(p, "datetime")[0] for p in products])
    lat, lon = read(products[0], "latitude", "longitude")
    n = len(t)
    if number_density is None:
        number_density = model_profiles(n)
    with netCDF4.Dataset(path, "w", format="NETCDF3_64BIT_OFFSET") as m:
        m.Conventions = "HARP-1.0"
        m.createDimension("time", n)
        m.createDimension("vertical", len(edges) - 1)
        m.createDimension("independent_2", 2)

        def variable(name, dims, units, values):
            v = m.createVariable(name, "f8", dims)
            v.units = units
            v[:] = values

        variable("datetime", ("time",), "days since 2000-01-01", t + 10.0 / 1440.0)
        variable("latitude", ("time",), "degree_north", np.full(n, float(lat) + 0.05))
        variable("longitude", ("time",), "degree_east", np.full(n, float(lon)))
        variable("altitude", ("vertical",), "km", (edges[:-1] + edges[1:]) / 2)
        variable("altitude_bounds", ("vertical", "independent_2"), "km", np.stack([edges[:-1], edges[1:]], axis=1))
        variable("O3_number_density", ("time", "vertical"), "molec/cm3", number_density)
    return number_density


def smoothed(work, model_dir, products_dir, unit="molec/cm2"):
    """HARP's smoothed columns of the model's profiles with the products' kernels, by model record."""
    collocation = os.path.join(work, "collocation.csv")
    out = os.path.join(work, "smoothed.nc")
    subprocess.run(["harpcollocate", "-d", "datetime 1 [h]", "-d", "point_distance 100 [km]", model_dir, products_dir,
                    collocation], check=True, capture_output=True)
    operations = (f'collocate_left("{collocation}");derive_smoothed_column(O3_column_number_density {{time}} '
                  f'[{unit}], altitude [km], "{collocation}", b, "{products_dir}")')
    subprocess.run(["harpconvert", "-a", operations, os.path.join(model_dir, "model.nc"), out], check=True,
                   capture_output=True)
    return read(out, "O3_column_number_density")[0]


def smoothed_by_pair(work, model_dir, products_dir):
    """HARP's smoothed columns by collocated pair: (model record, the measurement's datetime)."""
    columns = smoothed(work, model_dir, products_dir)
    pair_of, = read(os.path.join(work, "smoothed.nc"), "collocation_index")
    with open(os.path.join(work, "collocation.csv")) as f:
        pairs = {int(row["collocation_index"]): row for row in csv.DictReader(f)}
    datetimes = {}
    by_pair = {}
    for k, column in zip(pair_of, columns):
        row = pairs[int(k)]
        if row["source_product_b"] not in datetimes:
            datetimes[row["source_product_b"]], = read(os.path.join(products_dir, row["source_product_b"]), "datetime")
        by_pair[int(row["index_a"]), datetimes[row["source_product_b"]][int(row["index_b"])]] = column
    return by_pair


def expected_smoothing(product, model_number_density):
    """sum A x + sum (1 - A) xa in molec/cm2, x the model's partial columns on the kernel's 1 km
    layers (each 2 km model layer halved), xa the product's a priori in number density."""
    avk, apriori = read(product, "O3_column_number_density_avk", "O3_number_density_apriori")
    x = np.repeat(model_number_density, 2, axis=1) * KM_IN_CM
    xa = apriori * KM_IN_CM
    return np.sum(avk * x, axis=1) + np.sum((1.0 - avk) * xa, axis=1)


@unittest.skipIf(netCDF4 is None or not HARP, "harp or python3-netcdf4 is not installed")
class SmoothedByHarp(FolderTest):
    def station(self, name, lat, lon, unit, measurements=60):
        folder = self.station_folder(name, "--measurements", measurements, "--lat", lat, "--lon", lon, "--unit", unit)
        products = os.path.join(self.scratch, name + "-products")
        os.makedirs(products)
        status, _, err = run_tool(folder, "--netcdf", os.path.join(products, "station.nc"))
        self.assertEqual(status, 0, err)
        return os.path.join(products, "station.nc")

    def model_folder(self, name):
        folder = os.path.join(self.scratch, name)
        os.makedirs(folder)
        return folder

    def test_columns_are_the_kernels_own_smoothing_in_either_unit(self):
        for site, lat, lon in (("mid-latitude", 45.5, 7.25), ("polar", 78.9, 11.9)):
            with self.subTest(site):
                columns = {}
                for unit in (0, 1):
                    product = self.station(f"{site}-{unit}", lat, lon, unit)
                    model = self.model_folder(f"{site}-{unit}-model")
                    x = write_model(os.path.join(model, "model.nc"), product)
                    got = smoothed(self.scratch, model, os.path.dirname(product))
                    want = expected_smoothing(product, x)
                    self.assertGreater(assert_close_where_finite(got, want), 30)
                    if site == "polar":  # polar night: records without a kernel
                        self.assertTrue(np.isnan(got).any())
                    columns[unit] = got
                assert_close_where_finite(columns[0], columns[1])

    def test_the_a_priori_smoothed_is_its_own_column(self):
        product = self.station("apriori", 45.5, 7.25, 0)
        apriori, bounds = read(product, "O3_number_density_apriori", "altitude_bounds")
        model = self.model_folder("apriori-model")
        edges = np.append(bounds[:, 0], bounds[-1, 1])
        write_model(os.path.join(model, "model.nc"), product, number_density=apriori, edges=edges)
        got = smoothed(self.scratch, model, os.path.dirname(product))
        want = np.sum(apriori * KM_IN_CM, axis=1)
        assert_close_where_finite(got, want)

    def test_the_readme_example_as_pasted(self):
        script = readme_script("harpcollocate")
        work = self.model_folder("readme")
        product = self.station("readme-station", 45.5, 7.25, 0)
        os.rename(os.path.dirname(product), os.path.join(work, "products"))
        product = os.path.join(work, "products", "station.nc")
        os.makedirs(os.path.join(work, "model"))
        x = write_model(os.path.join(work, "model", "model.nc"), product)
        done = subprocess.run(["bash", "-e", "-c", script], cwd=work, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        got, = read(os.path.join(work, "smoothed.nc"), "O3_column_number_density")
        want = expected_smoothing(product, x) / 2.687e16  # molecules per cm2 in a Dobson unit, to 1e-3
        finite = np.isfinite(want)
        self.assertGreater(finite.sum(), 30)
        np.testing.assert_allclose(got[finite], want[finite], rtol=1e-3)

    @unittest.skipIf(xarray is None, "python3-xarray is not installed")
    def test_the_readme_merge_of_monthly_products(self):
        script = readme_script("harpmerge")
        work = self.model_folder("merge")
        for folder in ("products", "year", "model"):
            os.makedirs(os.path.join(work, folder))
        station = self.station_folder("merge-station", "--measurements", 1, "--lat", 78.9, "--lon", 11.9)
        # The README's monthly products, each from its month's list, out of time order; the second
        # measurement 29 minutes after the first, which collocates with the same model profile.
        months = re.findall(r"products/(\d{4}-\d{2})\.nc", script)
        lists = {}
        for month in months:
            rows = month_list(*map(int, month.split("-")), 15)
            rows.insert(1, (rows[0][0], round(rows[0][1] + 0.02, 2), round(rows[0][2] + 10, 1)))
            lists[month] = rows
            write_list(station, rows)
            status, _, err = run_tool(station, "--netcdf", os.path.join(work, "products", month + ".nc"))
            self.assertEqual(status, 0, err)
        done = subprocess.run(["bash", "-e", "-c", script], cwd=work, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with xarray.open_dataset(os.path.join(work, script.split()[-1])) as ds:
            self.assertEqual(ds.time.dtype.kind, "M")
            self.assertTrue((np.diff(ds.time.values) > np.timedelta64(0)).all())
            for month, rows in lists.items():
                in_time_order = sorted(rows, key=lambda row: date_of(row[0], row[1]))
                np.testing.assert_array_equal(ds.sel(time=slice(month, month)).O3_column_number_density.values,
                                              [column for _, _, column in in_time_order])
            monthly = ds.resample(time="MS").mean()
            self.assertEqual([str(t)[:7] for t in monthly.time.values], months)
            np.testing.assert_allclose(monthly.O3_column_number_density.values,
                                       [np.mean([c for _, _, c in lists[m]]) for m in months], rtol=1e-12)

        # HARP's smoothing against the merged product is the one against the monthly products,
        # bit for bit, polar night's NaN included.
        write_model(os.path.join(work, "model", "model.nc"),
                    [os.path.join(work, "products", month + ".nc") for month in months])
        model = os.path.join(work, "model")
        unmerged = smoothed_by_pair(work, model, os.path.join(work, "products"))
        merged = smoothed_by_pair(work, model, os.path.join(work, "year"))
        pairs = sorted(unmerged)
        self.assertEqual(sorted(merged), pairs)
        self.assertGreater(len(pairs), len(lists) * 16)  # the close pairs collocate crosswise
        values = np.array([unmerged[pair] for pair in pairs])
        self.assertGreater(np.isfinite(values).sum(), 10)
        self.assertTrue(np.isnan(values).any())
        np.testing.assert_array_equal(bits([merged[pair] for pair in pairs]), bits(values))


if __name__ == "__main__":
    unittest.main()
