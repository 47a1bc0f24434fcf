"""o3avk.geoms against o3avk-geoms: the same file, its refusals as exceptions; and the README's
demonstration of the delivery as pasted, HARP's smoothing through the file against the product's."""

import os
import re
import subprocess
import unittest
import warnings

import o3avk
from support import SYNTH, TOOL, FolderTest, run_tool

try:
    import h5py
    import numpy as np
except ImportError:  # pragma: no cover
    h5py = None

GEOMS = os.environ.get("O3AVK_GEOMS_BINARY", os.path.join(os.path.dirname(TOOL), "o3avk-geoms"))
README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
PROGRAMS = os.path.join(os.path.dirname(__file__), "..", "..", "programs")
METADATA = """PI_NAME = Doe;Jane
PI_AFFILIATION = Demonstration Institute;DEMO
PI_ADDRESS = 1 Example Road
PI_EMAIL = jane.doe@example.org
DO_NAME = Doe;Jane
DO_AFFILIATION = Demonstration Institute;DEMO
DO_ADDRESS = 1 Example Road
DO_EMAIL = jane.doe@example.org
DS_NAME = Doe;Jane
DS_AFFILIATION = Demonstration Institute;DEMO
DS_ADDRESS = 1 Example Road
DS_EMAIL = jane.doe@example.org
DATA_DESCRIPTION = Synthetic ozone columns
DATA_SOURCE = UVVIS.DOAS.ZENITH.O3_DEMO001
DATA_LOCATION = DEMO
DATA_FILE_VERSION = 001
DATA_RULES_OF_USE = Tests only
FILE_ACCESS = NDACC
"""


def available():
    try:
        import _o3avk_geoms  # noqa: F401
    except ImportError:
        return False
    return os.path.exists(GEOMS)


@unittest.skipIf(h5py is None or not available(), "python3-h5py or o3avk-geoms is missing")
class Geoms(FolderTest):
    def setUp(self):
        super().setUp()
        folder = self.station_folder("station", "--measurements", 40, "--lat", 45.5, "--lon", 7.25)
        self.product = os.path.join(self.scratch, "station.nc")
        status, _, err = run_tool(folder, "--netcdf", self.product)
        self.assertEqual(status, 0, err)
        self.metadata = os.path.join(self.scratch, "meta.txt")
        with open(self.metadata, "w") as f:
            f.write(METADATA)
        self.extras = os.path.join(self.scratch, "extras.csv")
        with open(self.extras, "w") as f:
            f.write("list_index,amf,cloud_conditions\n3,15.5,thick clouds\n")

    def contents(self, path):
        """Every dataset's values and every attribute but the time the file was made."""
        with h5py.File(path, "r") as f:
            attrs = {k: v for k, v in f.attrs.items() if k != "FILE_GENERATION_DATE"}
            sets = {name: (f[name][()].tobytes(), dict(f[name].attrs)) for name in f}
        return attrs, sets

    def test_the_file_is_the_programs(self):
        ours = os.path.join(self.scratch, "module.h5")
        theirs = os.path.join(self.scratch, "program.h5")
        done = subprocess.run([GEOMS, self.product, "-o", theirs, "--metadata", self.metadata, "--extras", self.extras],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            written = o3avk.geoms(self.product, ours, metadata=self.metadata, extras=self.extras)
        self.assertEqual(written, ours)
        # The program's warnings, as UserWarnings: the name the archive knows, the missing profiles.
        said = [str(w.message) for w in caught]
        self.assertEqual(len(said), 2, said)
        self.assertTrue(said[0].startswith("o3avk: " + ours + ": the archive knows this file as groundbased_"), said)
        self.assertIn("have no pressure and temperature profile", said[1])
        ours_attrs, ours_sets = self.contents(ours)
        theirs_attrs, theirs_sets = self.contents(theirs)
        self.assertEqual(ours_attrs, theirs_attrs)
        self.assertEqual(sorted(ours_sets), sorted(theirs_sets))
        for name in ours_sets:
            self.assertEqual(ours_sets[name][0], theirs_sets[name][0], name)
            self.assertEqual(sorted(ours_sets[name][1]), sorted(theirs_sets[name][1]), name)
        self.assertEqual(ours_attrs["DATA_TEMPLATE"], b"GEOMS-TE-UVVIS-DOAS-ZENITH-GAS-007")

    def test_a_folder_a_list_and_the_older_templates(self):
        archive = os.path.join(self.scratch, "archive")
        os.mkdir(archive)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            written = o3avk.geoms([self.product], archive, metadata=self.metadata, template="006")
        self.assertEqual(os.path.dirname(written), archive)
        self.assertTrue(os.path.basename(written).startswith("groundbased_uvvis.doas.zenith.o3_demo001_demo_"))
        self.assertTrue(written.endswith("_001.hdf"))
        with open(written, "rb") as f:
            self.assertEqual(f.read(4), b"\x0e\x03\x13\x01")  # HDF4

    def test_refusals(self):
        out = os.path.join(self.scratch, "out.h5")
        bad = os.path.join(self.scratch, "bad.txt")
        with open(bad, "w") as f:
            f.write(METADATA.replace("UVVIS.DOAS.ZENITH.O3_DEMO001", "UVVIS.DOAS.ZENITH.NO2_DEMO001"))
        rows = os.path.join(self.scratch, "rows.csv")
        with open(rows, "w") as f:
            f.write("list_index,amf\n999,15\n")
        notes = os.path.join(self.scratch, "notes.h5")
        with open(notes, "w") as f:
            f.write("notes\n")
        before = sorted(os.listdir(self.scratch))
        cases = [
            (ValueError, "line 14: expected a DATA_SOURCE 'UVVIS.DOAS.ZENITH.O3_'", dict(metadata=bad)),
            (ValueError, "is the station product", dict(out=self.product)),
            (ValueError, 'template must be "007", "006" or "004", not "005"', dict(template="005")),
            (o3avk.InputError, "rows.csv, line 2: expected list_index 999 to name a record", dict(extras=rows)),
            (o3avk.OutputError, "notes.h5: is not an HDF5 file", dict(out=notes)),
            (o3avk.InputError, "nothing.nc: cannot be opened", dict(products=os.path.join(self.scratch, "nothing.nc"))),
        ]
        for error, message, given in cases:
            args = dict(products=self.product, out=out, metadata=self.metadata, extras=None, template="007")
            args.update(given)
            with self.subTest(message=message), warnings.catch_warnings():
                warnings.simplefilter("ignore")
                with self.assertRaises(error) as raised:
                    o3avk.geoms(args.pop("products"), args.pop("out"), **args)
                self.assertIn(message, str(raised.exception))
                self.assertEqual(sorted(os.listdir(self.scratch)), before)


class TheReadmesDemonstration(FolderTest):
    def test_as_pasted_harp_reads_and_smooths_the_file(self):
        with open(README) as f:
            text = f.read()
        blocks = re.findall(r"(?:^    .*\n)+", text, re.MULTILINE)
        writing = next(b for b in blocks if "o3avk-geoms station.nc" in b)
        smoothing = next(b for b in blocks if "rename(stratospheric_O3_column_number_density_avk" in b)
        script = "\n".join(line[4:] for line in (writing + smoothing).splitlines())
        build = os.path.dirname(os.path.abspath(TOOL))
        if not (os.path.samefile(SYNTH, os.path.join(build, "synthetic", "o3avk-synth")) and os.path.exists(GEOMS)
                and os.path.samefile(GEOMS, os.path.join(build, "o3avk-geoms"))):
            self.skipTest("the programs are not laid out as the README's build leaves them")
        os.symlink(build, os.path.join(self.scratch, "build"))
        os.symlink(os.path.abspath(PROGRAMS), os.path.join(self.scratch, "programs"))
        done = subprocess.run(["bash", "-e", "-c", script], cwd=self.scratch, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        # What the README quotes: the file's name and the checker's line, and the warning.
        quoted = next(b for b in blocks if b.startswith("    ./groundbased_"))
        for line in quoted.splitlines():
            self.assertIn(line[4:] + "\n", done.stdout)
        warning = re.search(r'with one warning, since these extras give no profiles: "(.*?)"', text, re.DOTALL)
        self.assertIn(" ".join(warning.group(1).split()) + "\n", done.stderr)
        # HARP's smoothing through the file against its smoothing through the product.
        demo = os.path.join(self.scratch, "demo-geoms")
        os.mkdir(os.path.join(demo, "products"))
        os.rename(os.path.join(demo, "station.nc"), os.path.join(demo, "products", "station.nc"))
        for command in (["harpcollocate", "-d", "datetime 12 [h]", "-d", "point_distance 100 [km]", "satellite",
                         "products", "products.csv"],
                        ["harpconvert", "-a", 'collocate_left("products.csv");derive_smoothed_column('
                         'O3_column_number_density {time} [DU], altitude [km], "products.csv", b, "products")',
                         "satellite/S5P_O3_20200315.nc", "through_products.nc"]):
            ran = subprocess.run(command, cwd=demo, capture_output=True, text=True)
            self.assertEqual(ran.returncode, 0, ran.stderr)
        try:
            import netCDF4
        except ImportError:  # pragma: no cover
            return
        with netCDF4.Dataset(os.path.join(demo, "smoothed.nc")) as a, \
                netCDF4.Dataset(os.path.join(demo, "through_products.nc")) as b:
            through_file = a["O3_column_number_density"][:]
            through_product = b["O3_column_number_density"][:]
        self.assertEqual(len(through_file), 38)
        self.assertLess(float(abs(through_file / through_product - 1).max()), 1e-7)


if __name__ == "__main__":
    unittest.main()
