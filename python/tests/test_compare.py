"""o3avk.compare against o3avk-compare: the same pairs and values, bit for bit, and the same
refusals, as exceptions."""

import os
import subprocess
import unittest

import numpy as np

import o3avk
from support import FolderTest, bits, run_tool

try:
    import netCDF4
    import xarray
    from test_harp import write_model
except ImportError:  # pragma: no cover
    netCDF4 = None

COMPARE = os.environ.get("O3AVK_COMPARE_BINARY")


@unittest.skipIf(netCDF4 is None or COMPARE is None, "python3-netcdf4, xarray or o3avk-compare is missing")
class Compare(FolderTest):
    def setUp(self):
        super().setUp()
        folder = self.station_folder("station", "--measurements", 60, "--lat", 45.5, "--lon", 7.25)
        os.makedirs(os.path.join(self.scratch, "products"))
        self.product = os.path.join(self.scratch, "products", "station.nc")
        status, _, err = run_tool(folder, "--netcdf", self.product)
        self.assertEqual(status, 0, err)
        self.model = os.path.join(self.scratch, "model")
        os.makedirs(self.model)
        write_model(os.path.join(self.model, "model.nc"), self.product)

    def test_the_dataset_is_the_programs_product(self):
        out = os.path.join(self.scratch, "out.nc")
        done = subprocess.run([COMPARE, self.product, self.model, "-o", out, "--time", "1", "--distance", "100"],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        ds = o3avk.compare(self.product, [self.model], time=1, distance=100)
        self.assertGreater(ds.sizes["time"], 30)
        with xarray.open_dataset(out) as opened:
            self.assertEqual(list(ds.variables), list(opened.variables))
            for name in ds.variables:
                self.assertEqual(ds[name].attrs, opened[name].attrs, name)
                if ds[name].dtype.kind == "M":
                    np.testing.assert_array_equal(ds[name].values, opened[name].values, name)
                else:
                    np.testing.assert_array_equal(bits(ds[name].values), bits(opened[name].values), name)
            for name in ("station_products", "correlative_files"):
                self.assertEqual(ds.attrs[name], opened.attrs[name])

    def test_what_it_refuses(self):
        cases = [  # the arguments, the exception, the start of its text
            (dict(pick="median"), ValueError, 'pick must be "nearest" or "mean"'),
            (dict(time=0), ValueError, "time must be a positive number of hours"),
            (dict(time=1e-4), o3avk.InputError, "no station record of "),
            (dict(correlative=os.path.join(self.scratch, "none.nc")), o3avk.InputError, ""),
            (dict(filter="latitude <"), o3avk.InputError, ""),
        ]
        for arguments, exception, text in cases:
            given = dict(correlative=self.model)
            given.update(arguments)
            correlative = given.pop("correlative")
            with self.subTest(**arguments), self.assertRaises(exception) as raised:
                o3avk.compare(self.product, correlative, **given)
            self.assertTrue(str(raised.exception).startswith(text), str(raised.exception))


if __name__ == "__main__":
    unittest.main()
