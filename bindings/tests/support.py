"""Fixtures of the module's tests: synthetic station folders made by the built o3avk-synth, the
built tool run on them, and the records of its text files read back."""

import datetime
import math
import os
import random
import shutil
import subprocess
import tempfile
import unittest

import numpy as np

TOOL = os.environ.get("O3AVK_BINARY", "o3avk")
SYNTH = os.environ.get("O3AVK_SYNTH_BINARY", "o3avk-synth")
# Built beside the tool where HARP was found, installed beside it otherwise.
COMPARE = os.environ.get("O3AVK_COMPARE_BINARY", os.path.join(os.path.dirname(TOOL), "o3avk-compare"))

N_LAYERS = 60
LAYER_FIRST, LAYER_STEP, LAYER_WIDTH = 47, 11, 10  # the record's layer fields (output/record_layout.hpp)
HEADER_LINES = 5


class FolderTest(unittest.TestCase):
    """A test with a scratch folder of its own, removed afterwards."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="o3avk-py-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def station_folder(self, name, *synth_args):
        folder = os.path.join(self.scratch, name)
        subprocess.run([SYNTH, folder, *map(str, synth_args)], check=True, stdout=subprocess.DEVNULL)
        return folder

    def assertSameBits(self, r, expected, what=""):
        """Each array of the result `r` (a named tuple) equal to the bit to that of `expected`."""
        for name, a, b in zip(r._fields, r, expected):
            np.testing.assert_array_equal(bits(a), bits(b), f"{what}: {name}")


def run_tool(folder, *args):
    """The tool run in `folder`: (exit status, standard output, standard error)."""
    done = subprocess.run([TOOL, "-C", folder, *args], capture_output=True, text=True, errors="replace")
    return done.returncode, done.stdout, done.stderr


def set_setting(folder, line, value):
    """Writes `value` on line `line` (1-based) of the folder's settings file."""
    path = os.path.join(folder, "input_file_o3_avk.dat")
    with open(path) as f:
        lines = f.read().split("\n")
    lines[line - 1] = str(value)
    with open(path, "w") as f:
        f.write("\n".join(lines))


def write_list(folder, rows):
    """Writes the folder's measurement list: one line of year, day and column for each row."""
    with open(os.path.join(folder, "measurements.dat"), "w") as f:
        f.writelines(f"{year} {day} {column}\n" for year, day, column in rows)


def date_of(year, day):
    """The date and time of a day number of a year, day 1.0 being 1 January 00:00."""
    return datetime.datetime(year, 1, 1) + datetime.timedelta(days=day - 1)


def month_list(year, month, n):
    """`n` measurements spread over a month at random, not in time order: (year, day, column) with
    the day to 0.01 and the column to 0.1 DU, as the station lists give them."""
    first = datetime.datetime(year, month, 1)
    length = ((first + datetime.timedelta(days=31)).replace(day=1) - first).days
    day_one = first.timetuple().tm_yday
    r = random.Random(year * 100 + month)
    return [(year, round(r.uniform(day_one, day_one + length - 0.02), 2), round(r.uniform(200, 450), 1))
            for _ in range(n)]


def e104(x):
    """A value as the tool's E10.4 field writes it (correctly rounded, halfway to even, as Python's
    own formatting is); NaN is the marker -90000 of a layer without a value."""
    if math.isnan(x):
        x = -90000.0
    if x == 0:
        return "0.0000E+00"
    digits, exponent = f"{abs(x):.3e}".split("e")
    exponent = int(exponent) + 1
    exponent_text = f"E{exponent:+03d}" if abs(exponent) <= 99 else f"{exponent:+04d}"
    return ("-." if x < 0 else "0.") + digits.replace(".", "") + exponent_text


def record_layers(path):
    """The layer fields of every record of an output file, as text: a list of lists of 60."""
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")[HEADER_LINES:-1]
    return [[line[LAYER_FIRST + LAYER_STEP * j:LAYER_FIRST + LAYER_STEP * j + LAYER_WIDTH] for j in range(N_LAYERS)]
            for line in lines]


def bits(a):
    """An array's values as their bit patterns, so that equal means equal to the bit, NaN included."""
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)
