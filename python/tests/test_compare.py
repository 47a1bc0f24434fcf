"""o3avk.compare against o3avk-compare: the same pairs and values, bit for bit, and the same
refusals, as exceptions."""

import os
import re
import shutil
import subprocess
import unittest

import numpy as np

import o3avk
from support import SYNTH, TOOL, FolderTest, bits, run_tool

try:
    import netCDF4
    import xarray
    from test_harp import write_model
except ImportError:  # pragma: no cover
    netCDF4 = None

COMPARE = os.environ.get("O3AVK_COMPARE_BINARY")
README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
TOOLS = os.path.join(os.path.dirname(__file__), "..", "..", "tools")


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

    def test_from_two_python_threads_at_once(self):
        # HARP's library is the process's: the comparisons take turns, and give what one alone does.
        import threading
        alone = o3avk.compare(self.product, self.model, time=1, distance=100)
        results = [None, None]

        def work(k):
            results[k] = o3avk.compare(self.product, self.model, time=1, distance=100)

        threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for r in results:
            np.testing.assert_array_equal(bits(r.smoothed_column.values), bits(alone.smoothed_column.values))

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


class WithoutTheComparison(unittest.TestCase):
    def test_it_says_where_the_comparison_comes_from(self):
        # As where the package o3avk is installed without o3avk-compare.
        import sys
        held = sys.modules.get("_o3avk_compare")
        sys.modules["_o3avk_compare"] = None  # an import of it fails
        try:
            with self.assertRaises(o3avk.Error) as raised:
                o3avk.compare("station.nc", "model")
        finally:
            if held is None:
                del sys.modules["_o3avk_compare"]
            else:
                sys.modules["_o3avk_compare"] = held
        self.assertIn("it comes with o3avk-compare (its own Debian package, o3avk-compare;", str(raised.exception))


@unittest.skipIf(netCDF4 is None or COMPARE is None or shutil.which("harpconvert") is None,
                 "python3-netcdf4, o3avk-compare or HARP is missing")
class TheReadmesDemonstration(FolderTest):
    def test_as_pasted_it_finds_the_known_biases(self):
        with open(README) as f:
            text = f.read()
        block = next(b for b in re.findall(r"(?:^    .*\n)+", text, re.MULTILINE) if "o3avk-compare station.nc" in b)
        script = "\n".join(line[4:] for line in block.splitlines())
        folders = [os.path.dirname(os.path.abspath(p)) for p in (TOOL, SYNTH, COMPARE)] + [os.path.abspath(TOOLS)]
        env = dict(os.environ, PATH=os.pathsep.join(folders + [os.environ.get("PATH", "")]))
        done = subprocess.run(["bash", "-e", "-c", script], cwd=self.scratch, env=env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The satellite's and then the model's bias, in %: the truth's -3 % and +4 %, to 0.5 %.
        found = [float(p) for p in re.findall(r"^smoothed minus station: \S+ \+- \S+ DU \((\S+) \+-", done.stdout,
                                               re.MULTILINE)]
        self.assertEqual(len(found), 2, done.stdout)
        self.assertAlmostEqual(found[0], -3.0, delta=0.5)
        self.assertAlmostEqual(found[1], 4.0, delta=0.5)
        # And the figures the README quotes.
        for quoted in ("-9.53 +- 0.79 DU (-3.05 +- 0.05 %)", "12.43 +- 1.01 DU (3.98 +- 0.01 %)"):
            self.assertIn(quoted, done.stdout)
            self.assertIn(quoted, text)
        plots = os.path.join(self.scratch, "demo-compare", "plots")
        self.assertEqual(sorted(os.listdir(plots)),
                         ["satellite_columns.png", "satellite_difference.png", "satellite_scatter.png"])


if __name__ == "__main__":
    unittest.main()
