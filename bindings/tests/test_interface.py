"""The module's interface: broadcasting and scalars, the tool's refusals and failures as
exceptions, evaluations from several Python threads at once, the whole run in-process."""

import filecmp
import errno
import os
import pathlib
import shutil
import subprocess
import threading

import numpy as np

import o3avk
from support import TOOL, FolderTest, bits, run_tool, set_setting


class Evaluate(FolderTest):
    def setUp(self):
        super().setUp()
        self.folder = self.station_folder("station", "--measurements", 10, "--lat", 78.9, "--lon", 11.9)
        self.station = o3avk.Station.from_folder(self.folder)

    def test_broadcasting_and_scalars(self):
        days = np.array([[1.5], [80.25], [172.0], [355.75]])  # polar night, spring, summer, winter
        cases = [
            ("three scalars", 2020, 100.5, 300.0, ()),
            ("a list of days", 2020, [10.0, 100.5, 200.0], 300, (3,)),
            ("days by columns", 2021, days, np.linspace(150, 550, 5), (4, 5)),
            ("integer years", np.array([2019, 2020], dtype=np.int32), 100, 300, (2,)),
            ("a strided view", 2020, np.arange(1.0, 366.0)[::7], 320, (53,)),
            ("nothing", [], [], [], (0,)),
        ]
        for name, year, day, column, shape in cases:
            with self.subTest(name):
                r = self.station.evaluate(year, day, column)
                self.assertEqual(r.kernel.shape, shape + (60,))
                self.assertEqual(r.profile.shape, shape + (60,))
                self.assertEqual(r.albedo.shape, shape)
                for a in r:
                    self.assertEqual(a.dtype, np.float64)
                # Each element is the evaluation of its own measurement, in a flat list.
                y, d, c = (np.ravel(a) for a in np.broadcast_arrays(year, day, column))
                flat = self.station.evaluate(np.array(y, float), np.array(d, float), np.array(c, float))
                np.testing.assert_array_equal(bits(r.kernel.reshape(-1, 60)), bits(flat.kernel))
                np.testing.assert_array_equal(bits(r.profile.reshape(-1, 60)), bits(flat.profile))
                np.testing.assert_array_equal(bits(r.albedo.ravel()), bits(flat.albedo))
                ds = self.station.dataset(year, day, column)
                self.assertEqual(ds.sizes["time"], int(np.prod(shape)))
                np.testing.assert_array_equal(bits(ds["O3_column_number_density_avk"].values), bits(flat.kernel))

        # The marker never shows; a day that is not a number has no value in any layer.
        r = self.station.evaluate(2020, [np.nan, 1.5, 180], 300)
        self.assertTrue(np.isnan(r.kernel[0]).all() and np.isnan(r.profile[0]).all())
        self.assertTrue(np.isnan(r.kernel[1]).all())  # polar night at 78.9 N
        self.assertFalse(np.isnan(r.kernel[2]).any())
        with self.assertRaises(ValueError):
            self.station.evaluate(2020, [1, 2, 3], [300, 400])

    def test_threads_give_the_same_values(self):
        rng = np.random.default_rng(3)
        day = rng.uniform(1, 366, 5000)
        column = rng.uniform(120, 580, 5000)
        one = self.station.evaluate(2020, day, column, threads=1)
        for threads in (2, 5, None):
            with self.subTest(threads=threads):
                self.assertSameBits(self.station.evaluate(2020, day, column, threads=threads), one)
        for bad in (0, -1):
            with self.subTest(threads=bad), self.assertRaises(ValueError):
                self.station.evaluate(2020, day, column, threads=bad)

    def test_two_stations_from_two_python_threads(self):
        other = o3avk.Station(self.folder, 45.5, 7.25, 520, unit="molec/cm3")
        rng = np.random.default_rng(7)
        day = rng.uniform(1, 366, 200000)
        column = rng.uniform(120, 580, 200000)
        alone = [s.evaluate(2020, day, column) for s in (self.station, other)]
        together = [None, None]
        start = threading.Barrier(2)

        def evaluate(i, station):
            start.wait()
            together[i] = [station.evaluate(2020, day, column, threads=3) for _ in range(3)]

        workers = [threading.Thread(target=evaluate, args=(i, s)) for i, s in enumerate((self.station, other))]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        for i in range(2):
            for r in together[i]:
                self.assertSameBits(r, alone[i])


class Refusals(FolderTest):
    """Refused settings and unreadable files raise what the tool reports."""

    def tool_messages(self, folder):
        status, out, err = run_tool(folder)
        self.assertIn(status, (1, 2), err)
        return status, out.strip(), err.strip().removeprefix("o3avk: ")

    def test_refused_settings(self):
        cases = [  # settings file line, value, Station arguments
            ("latitude", 6, 95, dict(latitude=95)),
            ("latitude not a number", 6, "nan", dict(latitude=float("nan"))),
            ("wavelength", 4, 600, dict(wavelength=600)),
            ("longitude", 8, "nan", dict(longitude=float("nan"))),
            ("fixed albedo", 12, 1.5, dict(albedo=1.5)),
        ]
        for name, line, value, arguments in cases:
            with self.subTest(name):
                folder = self.station_folder(name.replace(" ", "_"), "--measurements", 3)
                if name == "fixed albedo":
                    set_setting(folder, 10, 2)
                set_setting(folder, line, value)
                status, message, detail = self.tool_messages(folder)
                self.assertEqual(status, 2)
                with self.assertRaises(o3avk.SettingsRefused) as from_folder:
                    o3avk.Station.from_folder(folder)
                self.assertEqual(str(from_folder.exception), message)
                self.assertEqual(from_folder.exception.detail, detail)
                station_args = dict(latitude=45.5, longitude=7.25, wavelength=494)
                station_args.update(arguments)
                with self.assertRaises(o3avk.SettingsRefused) as from_values:
                    o3avk.Station(folder, **station_args)
                self.assertEqual(str(from_values.exception), message)
                self.assertEqual(from_values.exception.detail, detail.split(": ", 1)[1])  # no file, no line
                with self.assertRaises(o3avk.SettingsRefused) as whole_run:
                    o3avk.run(folder)
                self.assertEqual(str(whole_run.exception), message)
                self.assertIsInstance(whole_run.exception, ValueError)

    def test_unreadable_inputs(self):
        def garble(path):
            with open(path, "r+") as f:
                f.seek(200)
                f.write("x")

        def latitude_abc(path):  # no number at all: an input failure, where NaN is a refused setting
            set_setting(os.path.dirname(path), 6, "abc")

        def utf16(path):
            with open(path) as f:
                text = f.read()
            with open(path, "w", encoding="utf-16") as f:
                f.write(text)

        tables, settings, every = ("from_folder", "values", "run"), ("from_folder", "run"), ("run",)
        cases = [  # what is done to which file, and which of the module's readers read it
            ("a missing kernel table", "o3_avk_lat_14.dat", os.remove, tables),
            ("a missing map", "albedo_07_494nm.dat", os.remove, tables),
            ("a table that is not numbers", "o3_prof_lat_15.dat", garble, tables),
            ("a setting that is not a number", "input_file_o3_avk.dat", latitude_abc, settings),
            ("a settings file saved as UTF-16", "input_file_o3_avk.dat", utf16, settings),
            ("a list saved as UTF-16", "measurements.dat", utf16, every),
        ]
        for name, file, change, readers in cases:
            with self.subTest(name):
                folder = self.station_folder(name.replace(" ", "_"), "--measurements", 3)
                change(os.path.join(folder, file))
                status, _, message = self.tool_messages(folder)
                self.assertEqual(status, 1)
                makes = {"from_folder": lambda: o3avk.Station.from_folder(folder),
                         "values": lambda: o3avk.Station(folder, 45.5, 7.25, 494),
                         "run": lambda: o3avk.run(folder)}
                for make in (makes[reader] for reader in readers):
                    with self.assertRaises(o3avk.InputError) as raised:
                        make()
                    self.assertEqual(str(raised.exception), message)
                    self.assertIsInstance(raised.exception, OSError)
        with self.assertRaises(o3avk.InputError) as no_station:
            o3avk.Station.from_folder(self.scratch)
        self.assertIn("input_file_o3_avk.dat", str(no_station.exception))

    def test_failures_of_the_system_are_the_oserrors_python_raises(self):
        folder = self.station_folder("station", "--measurements", 3)
        os.remove(os.path.join(folder, "o3_avk_lat_14.dat"))
        with self.assertRaises(FileNotFoundError) as missing:
            o3avk.run(folder)
        e = missing.exception
        self.assertIsInstance(e, o3avk.InputError)
        self.assertEqual((e.errno, e.strerror), (errno.ENOENT, os.strerror(errno.ENOENT)))
        self.assertEqual(e.filename, os.path.join(folder, "o3_avk_lat_14.dat"))
        self.assertTrue(str(e).startswith(e.filename + ": cannot be opened: "), str(e))

        folder = self.station_folder("outputs", "--measurements", 3)
        with self.assertRaises(FileNotFoundError) as no_folder:
            o3avk.run(folder, netcdf="no/such/folder/run.nc")
        self.assertIsInstance(no_folder.exception, o3avk.OutputError)
        self.assertNotIsInstance(no_folder.exception, o3avk.InputError)
        self.assertIn("no/such/folder/run.nc", str(no_folder.exception))

        # A name that is no text the file system can take names the argument; a name as
        # os.listdir gives back undecodable bytes is those bytes again.
        with self.assertRaises(ValueError) as unencodable:
            o3avk.run("station\ud800")
        self.assertTrue(str(unencodable.exception).startswith("folder: the name cannot be encoded"))
        escaped = os.path.join(self.scratch, os.fsdecode(b"st\xe9tion"))
        os.rename(folder, escaped)
        o3avk.run(escaped, wait=5)  # the failed run above gave the folder's lock back
        self.assertTrue(os.path.exists(os.path.join(escaped, "o3_avk_output.dat")))

    def test_a_table_value_that_is_not_finite_is_the_tools_warning(self):
        folder = self.station_folder("station", "--measurements", 3)
        path = os.path.join(folder, "o3_prof_lat_15.dat")
        with open(path) as f:
            lines = f.read().split("\n")
        fields = lines[1].split()
        fields[20] = "NaN"
        lines[1] = " ".join(fields)
        with open(path, "w") as f:
            f.write("\n".join(lines))
        status, _, message = run_tool(folder)
        self.assertEqual(status, 0, message)
        self.assertTrue(message.startswith("o3avk: warning: " + path + ", line 2: "), message)
        with self.assertWarns(UserWarning) as warned:
            o3avk.Station.from_folder(folder)
        self.assertEqual(str(warned.warning), message.strip().replace("o3avk: warning: ", "o3avk: ", 1))

    def test_a_product_name_of_a_file_the_run_reads_or_writes(self):
        folder = self.station_folder("station", "--measurements", 3)
        self.assertEqual(run_tool(folder)[0], 0)  # the outputs there to be replaced
        for name in ("measurements.dat", "o3_avk_output.dat", "albedo_01_494nm.dat"):
            with self.subTest(netcdf=name):
                with open(os.path.join(folder, name), "rb") as f:
                    before = f.read()
                status, _, err = run_tool(folder, "--netcdf", name)
                self.assertEqual(status, 2, err)
                with self.assertRaises(ValueError) as raised:
                    o3avk.run(folder, netcdf=name)
                self.assertEqual(str(raised.exception), err.strip().removeprefix("o3avk: "))
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_a_product_that_the_process_has_open(self):
        # As a Dataset not yet closed holds it: the run would write the product under the
        # reader, which the tool refuses for its own standard output.
        folder = self.station_folder("station", "--measurements", 3)
        o3avk.run(folder, netcdf="p.nc")
        with open(os.path.join(folder, "p.nc"), "rb") as held:
            before = held.read()
            with self.assertRaises(o3avk.OutputError) as raised:
                o3avk.run(folder, netcdf="p.nc")
            self.assertRegex(str(raised.exception), r"/p\.nc: is open in this process as descriptor [0-9]+: the "
                             r"product is never written onto a file the process holds open; close it or choose "
                             r"another name$")
            with open(os.path.join(folder, "p.nc"), "rb") as f:
                self.assertEqual(f.read(), before)
        o3avk.run(folder, netcdf="p.nc")

    def test_a_null_byte_in_a_text_argument_is_refused_before_anything_is_touched(self):
        folder = self.station_folder("station", "--measurements", 3)
        self.assertEqual(run_tool(folder)[0], 0)  # earlier outputs, which a run would replace

        def state():
            return {name: (s.st_ino, s.st_mtime_ns) for name in os.listdir(folder)
                    for s in [os.stat(os.path.join(folder, name))]}

        before = state()
        cases = [  # the argument, the call
            ("netcdf", lambda: o3avk.run(folder, netcdf="a\0b.nc")),
            ("netcdf", lambda: o3avk.run(folder, netcdf=pathlib.PurePath("p.nc\0"))),
            ("folder", lambda: o3avk.run(folder + "\0elsewhere")),
            ("folder", lambda: o3avk.run(os.fsencode(folder) + b"\0elsewhere")),
            ("path", lambda: o3avk.Station.from_folder(folder + "\0elsewhere")),
            ("tables", lambda: o3avk.Station(folder + "\0", 45.5, 7.25, 494)),
            ("unit", lambda: o3avk.Station(folder, 45.5, 7.25, 494, unit="vmr\0")),
            ("albedo", lambda: o3avk.Station(folder, 45.5, 7.25, 494, albedo="maps\0")),
        ]
        for argument, call in cases:
            with self.subTest(argument):
                with self.assertRaises(ValueError) as raised:
                    call()
                self.assertEqual(str(raised.exception), f"{argument}: embedded null byte")
                self.assertNotIsInstance(raised.exception, o3avk.Error)
                self.assertEqual(state(), before)

    def test_arguments_the_module_does_not_take(self):
        folder = self.station_folder("station", "--measurements", 3)
        for arguments in (dict(albedo="fixed"), dict(unit="ppm"), dict(unit="molec/cm^3")):
            with self.subTest(**arguments), self.assertRaises(ValueError) as raised:
                o3avk.Station(folder, 45.5, 7.25, 494, **arguments)
            self.assertNotIsInstance(raised.exception, o3avk.Error)
        # The station's name and altitude, refused with the tool's words, before anything is read.
        station = [  # the arguments, the exception, its text
            (dict(site_name=""), ValueError, "site_name: a station name needs at least one character"),
            (dict(site_name="Ny\nA"), ValueError,
             "site_name: a station name holds no control characters, found 'Ny\\x0aA'"),
            (dict(site_name=b"Eureka"), TypeError, "site_name must be a str or None, not <class 'bytes'>"),
            (dict(site_altitude=9001), ValueError,
             "site_altitude: a station altitude is a number of metres from -500 to 9000, found '9001'"),
            (dict(site_altitude=float("nan")), ValueError, "found 'nan'"),
            (dict(site_altitude="12"), TypeError, "site_altitude must be a real number of metres or None"),
            (dict(site_altitude=True), TypeError, "site_altitude must be a real number of metres or None"),
            (dict(scattering_altitude=81), ValueError,
             "scattering_altitude: a scattering altitude is a number of km from 0 to 80, found '81'"),
            (dict(scattering_altitude=3.9, site_altitude=3580), ValueError,
             "scattering_altitude: 3.9 km lies less than 0.5 km above the station's altitude, 3580 m"),
            (dict(scattering_altitude="17"), TypeError, "scattering_altitude must be a real number of km or None"),
        ]
        for arguments, exception, text in station:
            for call in (lambda: o3avk.Station(folder, 45.5, 7.25, 494, **arguments),
                         lambda: o3avk.Station.from_folder(folder + "-none", **arguments),
                         lambda: o3avk.run(folder + "-none", **arguments)):
                with self.subTest(**arguments), self.assertRaises(exception) as raised:
                    call()
                self.assertIn(text, str(raised.exception))


class WholeRun(FolderTest):
    def test_run_writes_what_the_tool_writes(self):
        for legacy in (False, True):
            with self.subTest(legacy_markers=legacy):
                by_tool = self.station_folder(f"tool-{legacy}", "--measurements", 2000, "--lat", 78.9, "--lon", 11.9)
                in_process = os.path.join(self.scratch, f"module-{legacy}")
                shutil.copytree(by_tool, in_process)
                status, _, err = run_tool(by_tool, "--netcdf", "p.nc", *(["--legacy-markers"] if legacy else []))
                self.assertEqual(status, 0, err)
                self.assertIsNone(o3avk.run(in_process, netcdf="p.nc", legacy_markers=legacy))
                if not legacy:  # the station's name and altitude, as the tool's options give them
                    self.assertIsNone(o3avk.run(in_process, netcdf="named.nc", site_name="Ny-\u00c5lesund",
                                                site_altitude=np.float32(8.5)))
                    self.assertEqual(run_tool(by_tool, "--netcdf", "named.nc", "--site-name", "Ny-\u00c5lesund",
                                              "--site-altitude", "8.5")[0], 0)
                    # And the air masses placed from a fixed scattering altitude.
                    self.assertIsNone(o3avk.run(in_process, netcdf="fixed.nc", site_altitude=1500,
                                                scattering_altitude=20))
                    self.assertEqual(run_tool(by_tool, "--netcdf", "fixed.nc", "--site-altitude", "1500",
                                              "--scattering-altitude", "20")[0], 0)
                for name in ("o3_avk_output.dat", "o3_prof_output.dat"):
                    self.assertTrue(filecmp.cmp(os.path.join(by_tool, name), os.path.join(in_process, name),
                                                shallow=False), name)
                # The products differ in their history alone, which holds the time and the call.
                self.assertEqual(sorted(os.listdir(by_tool)), sorted(os.listdir(in_process)))
                if shutil.which("ncdump"):  # netcdf-bin
                    for product in ("p.nc", "fixed.nc", "named.nc") if not legacy else ("p.nc",):
                        dump = [subprocess.run(["ncdump", os.path.join(f, product)], capture_output=True, text=True,
                                               check=True).stdout for f in (by_tool, in_process)]
                        strip = [[line for line in d.splitlines()[1:] if ":history" not in line] for d in dump]
                        self.assertEqual(strip[0], strip[1])
                        self.assertIn("o3avk.run(", dump[1])
                        if product == "named.nc":
                            self.assertTrue(':settings_site_name = "Ny-\u00c5lesund" ;' in dump[0])
                            self.assertTrue("sensor_altitude = 8.5 ;" in dump[0])

    def test_version_is_the_tools(self):
        out = subprocess.run([TOOL, "--version"], capture_output=True, text=True, check=True).stdout
        self.assertEqual("o3avk " + o3avk.__version__ + "\n", out)


if __name__ == "__main__":
    import unittest
    unittest.main()
