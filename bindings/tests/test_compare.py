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
PROGRAMS = os.path.join(os.path.dirname(__file__), "..", "..", "programs")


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
                if ds[name].dtype.kind in "MUSO":  # times, and the station's name
                    np.testing.assert_array_equal(ds[name].values, opened[name].values, name)
                else:
                    np.testing.assert_array_equal(bits(ds[name].values), bits(opened[name].values), name)
            self.assertEqual(sorted(ds.attrs), sorted(opened.attrs))
            for name in ds.attrs:
                if name != "history":
                    np.testing.assert_array_equal(ds.attrs[name], opened.attrs[name], name)
            # A CF time coordinate: xarray selects and resamples by it.
            self.assertEqual(ds.indexes["time"].dtype.kind, "M")
            self.assertEqual(ds.sel(time=slice("2020-01-01", "2020-01-15")).sizes["time"],
                             int(((ds.datetime >= np.datetime64("2020-01-01")) &
                                  (ds.datetime < np.datetime64("2020-01-16"))).sum()))
            self.assertGreater(ds.difference.resample(time="1MS").mean().sizes["time"], 1)
            self.assertEqual(str(ds.location_name.values), "unknown")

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

    def test_datasets_as_the_station_and_the_correlatives(self):
        by_path = o3avk.compare(self.product, self.model, time=1, distance=100)
        with xarray.open_dataset(self.product) as station, \
                xarray.open_dataset(os.path.join(self.model, "model.nc")) as model:
            by_dataset = o3avk.compare(station, [model], time=1, distance=100)
        np.testing.assert_array_equal(bits(by_dataset.smoothed_column.values), bits(by_path.smoothed_column.values))
        self.assertEqual(by_dataset.attrs["station_products"], "the station Dataset\n")
        self.assertEqual(by_dataset.attrs["correlative_files"], "correlative Dataset 1\n")
        # What cannot be read is said in the Dataset's name, not in that of a temporary file.
        with xarray.open_dataset(os.path.join(self.model, "model.nc")) as model:
            with self.assertRaises(o3avk.InputError) as raised:
                o3avk.compare(self.product, model.drop_vars("O3_number_density"))
        self.assertTrue(str(raised.exception).startswith("correlative Dataset 1: holds no ozone profile"),
                        str(raised.exception))

    def test_an_archive_with_files_it_cannot_read(self):
        # Three copies of the model without units for its ozone... and one good file: without
        # keep_going the first stops it; with it each is skipped, one warning for the three.
        archive = os.path.join(self.scratch, "archive")
        shutil.copytree(self.model, archive)
        for k in range(3):
            bad = os.path.join(archive, f"bad{k}.nc")
            shutil.copy(os.path.join(self.model, "model.nc"), bad)
            with netCDF4.Dataset(bad, "a") as f:
                f["O3_number_density"].delncattr("units")
        with self.assertRaises(o3avk.InputError) as raised:
            o3avk.compare(self.product, archive, time=1, distance=100)
        self.assertIn("bad0.nc: O3_number_density has no units attribute", str(raised.exception))
        with self.assertWarns(UserWarning) as warned:
            ds = o3avk.compare(self.product, archive, time=1, distance=100, keep_going=True)
        texts = [str(w.message) for w in warned.warnings]
        self.assertEqual(len(texts), 1, texts)
        self.assertRegex(texts[0], r"^o3avk: .*bad0\.nc and 2 more files: skipped \(--keep-going\): "
                                   r"O3_number_density has no units attribute")
        self.assertEqual(ds.attrs["files_skipped"], 3)
        self.assertIn("; 3 files skipped: not readable or not brought to the layers (--keep-going)\n",
                      ds.attrs["summary"])
        alone = o3avk.compare(self.product, self.model, time=1, distance=100)
        np.testing.assert_array_equal(bits(ds.smoothed_column.values), bits(alone.smoothed_column.values))

    def test_an_hdf5_file_the_netcdf_library_did_not_write(self):
        # As h5py or an archive's writer makes one, with fixed-length strings, on which the netCDF
        # library's string reads corrupt its heap: refused in one line, not read.
        try:
            import h5py
        except ImportError:
            self.skipTest("python3-h5py is missing")
        path = os.path.join(self.scratch, "fixed.h5")
        with h5py.File(path, "w") as f:
            f["datetime"] = np.arange(3.0)
            f["datetime"].attrs["units"] = "days since 2000-01-01"
            f["name"] = np.array([b"abc", b"de", b"f"], dtype="S4")
        done = subprocess.run([COMPARE, self.product, path, "--csv", os.path.join(self.scratch, "x.csv")],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "o3avk-compare: %s: is an HDF5 file that HARP does not import and that the netCDF "
                         "library did not write (no _NCProperties): HARP's conventions are read from netCDF-3 and "
                         "netCDF-4 files\n" % path)

    def test_what_it_refuses(self):
        cases = [  # the arguments, the exception, the start of its text
            (dict(pick="median"), ValueError, 'pick must be "nearest" or "mean"'),
            (dict(time=0), ValueError, "time must be a positive number of hours"),
            (dict(time=1e-4), o3avk.InputError, "no station record of "),
            (dict(correlative=os.path.join(self.scratch, "none.nc")), o3avk.InputError, ""),
            (dict(filter="latitude <"), o3avk.InputError, ""),
            # The location rules, with o3avk-compare's words in the keywords' names.
            (dict(location="north"), ValueError, 'location must be "station", "airmass", "footprint" or "layers"'),
            (dict(location="footprint", distance=100), ValueError,
             'location="footprint" takes the samples inside each footprint, not those within a distance'),
            (dict(location="footprint", pick="nearest"), ValueError,
             'location="footprint" takes the mean of the samples inside each footprint'),
            (dict(location="layers", pick="mean"), ValueError,
             'location="layers" takes each layer from the sample nearest its air-mass point'),
        ]
        for arguments, exception, text in cases:
            given = dict(correlative=self.model)
            given.update(arguments)
            correlative = given.pop("correlative")
            with self.subTest(**arguments), self.assertRaises(exception) as raised:
                o3avk.compare(self.product, correlative, **given)
            self.assertTrue(str(raised.exception).startswith(text), str(raised.exception))
        # A station product made before the air masses: the rules that need them say so.
        with xarray.open_dataset(self.product) as station:
            before = station.drop_vars(["airmass_centre_latitude", "airmass_centre_longitude", "airmass_latitude",
                                        "airmass_longitude", "latitude_bounds", "longitude_bounds"])
            with self.assertRaises(o3avk.InputError) as raised:
                o3avk.compare(before, self.model, location="airmass")
        self.assertEqual(str(raised.exception),
                         'the station Dataset: has no airmass_centre_latitude: location="airmass" places the pairs '
                         "by each record's air mass, which o3avk's products hold only since it places them; make the "
                         "product again with this o3avk")


try:
    import distributed
except ImportError:  # pragma: no cover
    distributed = None


@unittest.skipIf(netCDF4 is None or COMPARE is None or distributed is None,
                 "python3-netcdf4, o3avk-compare or python3-distributed is missing")
class OnADaskCluster(FolderTest):
    """The demonstration's satellite files of January on a LocalCluster of two worker processes:
    the Dataset, the warnings and the failure of the call without a client."""

    @classmethod
    def setUpClass(cls):
        cls.cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                               dashboard_address=None)
        cls.client = distributed.Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def setUp(self):
        super().setUp()
        folder = self.station_folder("demo", "--comparison")
        self.product = os.path.join(folder, "station.nc")
        status, _, err = run_tool(folder, "--netcdf", self.product)
        self.assertEqual(status, 0, err)
        self.files = sorted(os.path.join(folder, "satellite", f) for f in os.listdir(os.path.join(folder, "satellite"))
                            if f.startswith("S5P_O3_202001"))
        self.empty = os.path.join(self.scratch, "empty.nc")
        open(self.empty, "w").close()

    def test_the_datasets_of_the_plain_call(self):
        files = self.files[:9] + [self.empty] + self.files[9:]
        for pick, location in (("nearest", "station"), ("mean", "station"), (None, "airmass"), (None, "footprint"),
                               (None, "layers")):
            with self.subTest(pick=pick, location=location):
                # A day apart at most: records of a group's first or last day meet samples of two groups.
                given = dict(time=24, filter="validity == 0", pick=pick, location=location, keep_going=True)
                exact = pick != "mean" and location != "footprint"  # the nearest samples, and each layer's
                with self.assertWarns(UserWarning) as plain_warnings:
                    plain = o3avk.compare(self.product, files, **given)
                with self.assertWarns(UserWarning) as client_warnings:
                    on_cluster = o3avk.compare(self.product, files, client=self.client, **given)
                self.assertEqual([str(w.message) for w in client_warnings.warnings],
                                 [str(w.message) for w in plain_warnings.warnings])
                self.assertEqual(list(on_cluster.variables), list(plain.variables))
                self.assertEqual(sorted(on_cluster.attrs), sorted(plain.attrs))
                for name in plain.variables:
                    a, b = plain[name].values, on_cluster[name].values
                    self.assertEqual(plain[name].attrs, on_cluster[name].attrs, name)
                    if exact or a.dtype.kind != "f":
                        if a.dtype.kind in "MUSO":
                            np.testing.assert_array_equal(b, a, name)
                        else:
                            np.testing.assert_array_equal(bits(b), bits(a), name)
                    else:
                        np.testing.assert_allclose(b, a, rtol=1e-12, atol=0, err_msg=name)
                for name in plain.attrs:
                    if name == "history":
                        continue
                    if exact or not isinstance(plain.attrs[name], float):
                        np.testing.assert_array_equal(on_cluster.attrs[name], plain.attrs[name], name)
                    else:
                        np.testing.assert_allclose(on_cluster.attrs[name], plain.attrs[name], rtol=1e-9, err_msg=name)
                self.assertEqual(on_cluster.attrs["files_skipped"], 1)

    def test_the_failure_of_the_plain_call(self):
        files = self.files[:3] + [self.empty] + self.files[3:9] + [self.empty]
        with self.assertRaises(o3avk.InputError) as plain:
            o3avk.compare(self.product, files)
        with self.assertRaises(o3avk.InputError) as on_cluster:
            o3avk.compare(self.product, files, client=self.client)
        self.assertEqual(str(on_cluster.exception), str(plain.exception))
        self.assertIn("empty.nc: cannot be read as a HARP product", str(plain.exception))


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
        # As pasted in the source tree after the README's build: the programs where it left them,
        # build/ (o3avk-synth in build/synthetic/) and programs/ (o3avk-plot), found by the block's own PATH.
        build = os.path.dirname(os.path.abspath(TOOL))
        if not (os.path.samefile(SYNTH, os.path.join(build, "synthetic", "o3avk-synth"))
                and os.path.samefile(COMPARE, os.path.join(build, "o3avk-compare"))):
            self.skipTest("the programs are not laid out as the README's build leaves them")
        os.symlink(build, os.path.join(self.scratch, "build"))
        os.symlink(os.path.abspath(PROGRAMS), os.path.join(self.scratch, "programs"))
        env = dict(os.environ)
        done = subprocess.run(["bash", "-e", "-c", script], cwd=self.scratch, env=env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The satellite's and then the model's bias, in %: the truth's -3 % and +4 %, to 0.5 %.
        found = [float(p) for p in re.findall(r"^smoothed minus station: \S+ \+- \S+ DU \((\S+) \+-", done.stdout,
                                               re.MULTILINE)]
        self.assertEqual(len(found), 2, done.stdout)
        self.assertAlmostEqual(found[0], -3.0, delta=0.5)
        self.assertAlmostEqual(found[1], 4.0, delta=0.5)
        # And what the README quotes: the satellite's summary, line by line, and the model's bias.
        quoted = next(b for b in re.findall(r"(?:^    .*\n)+", text, re.MULTILINE) if b.startswith("    station Demo"))
        for line in quoted.splitlines():
            self.assertIn("\n" + line[4:] + "\n", done.stdout)
        self.assertIn("12.48 +- 1.01 DU (3.99 +- 0.01 %)", done.stdout)
        self.assertIn("12.48 +- 1.01 DU (3.99 +- 0.01 %)", text)
        plots = os.path.join(self.scratch, "demo-compare", "plots")
        self.assertEqual(sorted(os.listdir(plots)),
                         ["satellite_columns.png", "satellite_difference.png", "satellite_scatter.png"])

    def test_the_vortex_edge_as_pasted(self):
        # The four location rules on the vortex edge: the README's table of their biases.
        with open(README) as f:
            text = f.read()
        block = next(b for b in re.findall(r"(?:^    .*\n)+", text, re.MULTILINE) if "--vortex-edge" in b)
        build = os.path.dirname(os.path.abspath(TOOL))
        if not os.path.samefile(COMPARE, os.path.join(build, "o3avk-compare")):
            self.skipTest("the programs are not laid out as the README's build leaves them")
        os.symlink(build, os.path.join(self.scratch, "build"))
        os.symlink(os.path.abspath(PROGRAMS), os.path.join(self.scratch, "programs"))
        done = subprocess.run(["bash", "-e", "-c", "\n".join(line[4:] for line in block.splitlines())],
                              cwd=self.scratch, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        found = re.findall(r"^the sun in the east \(sunrise\): 31 pairs, (\S+) \+- .*; in the west \(sunset\): 31 "
                           r"pairs, (\S+) \+- ", done.stdout, re.MULTILINE)
        table = re.findall(r"^\| `(station|airmass|footprint|layers)` \| (\S+) DU \| (\S+) DU \|$", text, re.MULTILINE)
        self.assertEqual([rule for rule, _, _ in table], ["station", "airmass", "footprint", "layers"])
        for (rule, sunrise, sunset), figures in zip(table, found):
            self.assertEqual([float(v.replace("\u2212", "-")) for v in (sunrise, sunset)],
                             [float(v) for v in figures], rule)


if __name__ == "__main__":
    unittest.main()
