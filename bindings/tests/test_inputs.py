"""The measurements Station.evaluate and Station.dataset take: integers and floats of any numpy
dtype, read in place by their strides however numpy lays them out, a masked array's masked
entries as measurements without a value; what they refuse, naming the argument; a broadcast too
large for memory refused before anything is copied; Ctrl-C during a long evaluation; the
threads argument of evaluate and run."""

import datetime
import os
import signal
import subprocess
import sys
import textwrap
import time
import tracemalloc

import numpy as np

import o3avk
from support import FolderTest, bits

ARGUMENTS = ("year", "day", "column")
# Measurements at a mid-latitude site that all have values in every layer.
YEARS = np.array([2019, 2020, 2021, 2022, 2024, 2020])
DAYS = np.array([1, 45, 100, 200, 300, 365])
COLUMNS = np.array([180, 220, 300, 410, 350, 260])
RESULT_BYTES = (2 * 60 + 1) * 8  # a measurement's kernel, profile and albedo


def measurements(position=None, value=None):
    """The measurements YEARS, DAYS, COLUMNS as floats, `value` in place of one of them."""
    given = [YEARS.astype(float), DAYS.astype(float), COLUMNS.astype(float)]
    if position is not None:
        given[position] = value
    return given


class Inputs(FolderTest):
    def setUp(self):
        super().setUp()
        self.folder = self.station_folder("station", "--measurements", 3, "--lat", 45.5, "--lon", 7.25)
        self.station = o3avk.Station.from_folder(self.folder)

    def test_what_is_not_real_numbers_is_refused_naming_the_argument(self):
        refused = [  # what, the value given
            ("str", "100"),
            ("bytes", b"100"),
            ("an array of str", np.array(["100", "200"])),
            ("a list of str", ["100", "200"]),
            ("numpy.datetime64", np.datetime64("2020-04-10")),
            ("an array of datetime64", np.array(["2020-04-10"], dtype="datetime64[D]")),
            ("numpy.timedelta64", np.timedelta64(100, "D")),
            ("datetime.datetime", datetime.datetime(2020, 4, 10)),
            ("complex", 100 + 0j),
            ("an array of complex", np.array([100 + 0j])),
            ("object", object()),
            ("NoneType", None),
            ("an array of objects", np.array([100.0, 200.0], dtype=object)),
            ("a list of objects", [100.0, None]),
            ("an array of structured values", np.zeros(2, dtype=[("day", float)])),
            # A day or column of True is a slip, not a measurement.
            ("bool", True),
            ("an array of bool", np.array([True, False])),
            ("an array of str", np.ma.masked_array(["100", "200"], mask=[True, False])),
        ]
        for position, name in enumerate(ARGUMENTS):
            for what, value in refused:
                for method in (self.station.evaluate, self.station.dataset):
                    with self.subTest(argument=name, given=what, method=method.__name__):
                        with self.assertRaises(TypeError) as raised:
                            method(*measurements(position, value))
                        self.assertEqual(str(raised.exception),
                                         f"{name} must be real numbers (int or float), not {what}")

    def test_integers_and_floats_of_any_dtype_are_their_float64_values(self):
        dtypes = ["int16", "uint16", "int32", "uint32", "int64", "uint64", "float16", "float32", ">f8", "longdouble"]
        for position, name in enumerate(ARGUMENTS):
            for dtype in dtypes:
                with self.subTest(argument=name, dtype=dtype):
                    given = measurements(position, measurements()[position].astype(dtype))
                    expected = measurements(position, given[position].astype(np.float64))
                    self.assertSameBits(self.station.evaluate(*given), self.station.evaluate(*expected), dtype)
        # Python's own numbers, the list's values as plain ints.
        self.assertSameBits(self.station.evaluate(YEARS.tolist(), DAYS.tolist(), COLUMNS.tolist()),
                            self.station.evaluate(*measurements()))

    def test_views_are_the_evaluation_of_their_copies(self):
        rng = np.random.default_rng(5)
        days = rng.uniform(1, 366, 600)
        columns = rng.uniform(150, 550, 600)
        unaligned = np.frombuffer(b"\0" + days.tobytes(), dtype=np.float64, offset=1)
        views = [  # name, year, day, column
            ("every third", 2020, days[::3], columns[::3]),
            ("reversed", 2021, days[::-1], columns),
            ("transposed", 2020, days.reshape(20, 30).T, columns.reshape(30, 20)),
            ("Fortran order", np.asfortranarray(np.full((20, 30), 2020.0)), np.asfortranarray(days.reshape(20, 30)),
             columns[:30]),
            ("a column of a 2-D array by rows", 2020, days.reshape(30, 20)[:, 3:4], columns[:17]),
            ("broadcast by numpy", np.broadcast_to(2020.0, (30,)), np.broadcast_to(days[:30], (20, 30)), 300),
            ("not aligned", 2020, unaligned, columns),
        ]
        for name, year, day, column in views:
            with self.subTest(name):
                self.assertFalse(all(np.asarray(a).flags.c_contiguous and np.asarray(a).flags.aligned
                                     for a in (year, day, column) if np.ndim(a) > 0))
                copies = [np.array(a, dtype=np.float64, order="C") for a in (year, day, column)]
                r = self.station.evaluate(year, day, column)
                self.assertSameBits(r, self.station.evaluate(*copies), name)
                self.assertFalse(np.isnan(r.kernel).all(axis=-1).any(), name)
                ds = self.station.dataset(year, day, column)
                flat = np.broadcast_arrays(*copies)
                # In time order; list_index is the place in the flattened inputs.
                listed = ds.list_index.values
                np.testing.assert_array_equal(np.sort(listed), np.arange(flat[1].size))
                for variable, values in zip(("year", "day_of_year", "O3_column_number_density"), flat):
                    np.testing.assert_array_equal(bits(ds[variable].values), bits(values.ravel()[listed]), variable)
                np.testing.assert_array_equal(bits(ds.O3_column_number_density_avk.values),
                                              bits(r.kernel.reshape(-1, 60)[listed]))

    def test_broadcast_inputs_are_not_copied_to_the_common_shape(self):
        day = np.linspace(1, 365, 200).reshape(-1, 1)
        column = np.linspace(150, 500, 250).reshape(1, -1)
        tracemalloc.start()
        try:
            r = self.station.evaluate(2020, day, column)
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        count = r.albedo.size
        # The results, and not one float64 copy of the broadcast besides.
        self.assertLess(peak - count * RESULT_BYTES, count * 8)

    def test_masked_entries_are_measurements_without_a_value(self):
        mask = np.array([False, True, False, False, True, False])
        for position, name in enumerate(ARGUMENTS):
            with self.subTest(argument=name):
                # The values under the mask are measurements that have values.
                plain = measurements()
                masked = measurements(position, np.ma.masked_array(plain[position], mask=mask))
                r = self.station.evaluate(*masked)
                everywhere = self.station.evaluate(*plain)
                self.assertFalse(np.isnan(everywhere.kernel).any())
                for a in r:
                    self.assertTrue(np.isnan(a[mask]).all())
                for a, b in zip(r, everywhere):
                    np.testing.assert_array_equal(bits(a[~mask]), bits(b[~mask]))
                # A measurement without a value has no time either: the Dataset, as the product,
                # leaves it out.
                with self.assertWarnsRegex(UserWarning, "2 measurements have no time"):
                    ds = self.station.dataset(*masked)
                variable = ("year", "day_of_year", "O3_column_number_density")[position]
                listed = ds.list_index.values
                np.testing.assert_array_equal(np.sort(listed), np.flatnonzero(~mask))
                np.testing.assert_array_equal(bits(ds[variable].values), bits(plain[position][listed]))
                np.testing.assert_array_equal(bits(ds["O3_column_number_density_avk"].values), bits(r.kernel[listed]))

        # Broadcast: a masked day leaves its row without values, a masked column its column.
        day = np.ma.masked_array([[100.0], [200.0], [300.0]], mask=[[False], [True], [False]])
        column = np.ma.masked_array([[200.0, 300.0, 400.0, 500.0]], mask=[[False, False, True, False]])
        r = self.station.evaluate(2020, day, column)
        np.testing.assert_array_equal(np.isnan(r.albedo), day.mask | column.mask)
        np.testing.assert_array_equal(np.isnan(r.kernel).all(axis=-1), day.mask | column.mask)
        self.assertSameBits(self.station.evaluate(2020, day[::2], column[:, [0, 1, 3]]),
                            self.station.evaluate(2020, day.data[::2], column.data[:, [0, 1, 3]]))
        # The masked constant, and a mask with nothing masked.
        self.assertTrue(all(np.isnan(a).all() for a in self.station.evaluate(2020, np.ma.masked, 300)))
        self.assertSameBits(self.station.evaluate(np.ma.masked_array(YEARS, mask=False), DAYS, COLUMNS),
                            self.station.evaluate(*measurements()))

    def test_a_broadcast_larger_than_memory_is_refused_before_any_input_is_copied(self):
        # Inputs that would have to be converted to float64, each of 4 MB.
        year = np.zeros((10**6, 1), dtype=np.int32)
        day = np.ones((1, 10**6), dtype=np.float32)
        huge = [
            ("a million by a million", year, day, 300),
            ("beyond 2**64 bytes", 2020, np.broadcast_to(1.0, (2**40, 1)), np.broadcast_to(300.0, (1, 2**40))),
        ]
        for name, *given in huge:
            for method in (self.station.evaluate, self.station.dataset):
                with self.subTest(name, method=method.__name__):
                    started = time.monotonic()
                    tracemalloc.start()
                    try:
                        with self.assertRaises(MemoryError) as raised:
                            method(*given)
                        _, peak = tracemalloc.get_traced_memory()
                    finally:
                        tracemalloc.stop()
                    self.assertLess(time.monotonic() - started, 5)
                    self.assertLess(peak, year.nbytes)
                    self.assertIn("memory", str(raised.exception))

    def test_ctrl_c_stops_a_long_evaluation(self):
        # Results of at most a quarter of the machine's memory, of which the child touches little
        # on two threads before it is interrupted; a whole evaluation would take several seconds.
        memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
        side = int(min(10**7, memory // (4 * RESULT_BYTES)) ** 0.5)
        child = textwrap.dedent("""
            import signal, sys, numpy as np, o3avk
            signal.signal(signal.SIGINT, signal.default_int_handler)  # even where started with it ignored
            station = o3avk.Station.from_folder(sys.argv[1])
            side = int(sys.argv[2])
            day, column = np.linspace(1, 365, side).reshape(-1, 1), np.linspace(150, 500, side).reshape(1, -1)
            print("evaluating", flush=True)
            try:
                station.evaluate(2020, day, column, threads=2)
                print("finished", flush=True)
            except KeyboardInterrupt:
                print("interrupted", flush=True)
            again = station.evaluate(2020, [100, 200], 300, threads=2)
            print("again", bool(np.isfinite(again.kernel).all()), flush=True)
        """)
        process = subprocess.Popen([sys.executable, "-c", child, self.folder, str(side)], stdout=subprocess.PIPE,
                                   text=True)
        try:
            self.assertEqual(process.stdout.readline(), "evaluating\n")
            time.sleep(0.3)
            process.send_signal(signal.SIGINT)
            sent = time.monotonic()
            out, _ = process.communicate(timeout=30)
            self.assertEqual(out, "interrupted\nagain True\n")
            self.assertLess(time.monotonic() - sent, 2)
            self.assertEqual(process.returncode, 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def test_threads_must_be_a_positive_integer(self):
        refused = [(2.5, TypeError), (2.0, TypeError), ("4", TypeError), (True, TypeError), ([2], TypeError),
                   (0, ValueError), (-3, ValueError), (np.int64(0), ValueError), (2**64, ValueError)]
        runs = [("evaluate", lambda t: self.station.evaluate(*measurements(), threads=t)),
                ("run", lambda t: o3avk.run(self.folder, threads=t))]
        for threads, error in refused:
            for name, call in runs:
                with self.subTest(name, threads=threads), self.assertRaises(error) as raised:
                    call(threads)
                self.assertIn("threads must be", str(raised.exception))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "o3_avk_output.dat")))
        one = self.station.evaluate(*measurements(), threads=1)
        # More threads than processors: as many as there are processors.
        for threads in (np.int64(3), np.uint8(2), 2**32 - 1):
            with self.subTest(threads=threads):
                self.assertSameBits(self.station.evaluate(*measurements(), threads=threads), one)
        o3avk.run(self.folder, threads=np.int32(2))
        self.assertTrue(os.path.exists(os.path.join(self.folder, "o3_avk_output.dat")))


if __name__ == "__main__":
    import unittest
    unittest.main()
