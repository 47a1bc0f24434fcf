"""o3avk-plot on the tool's products: the images over the measurements' times whatever the order of
the list, the legends of measurements and months without a value, the site in the titles, the
a priori profile in either unit, the four PNG files and the refusals of files that are not products;
on o3avk-compare's products, the three PNG files, their series and statistics against the
comparison's own summary, and the refusal of one without pairs."""

import calendar
import datetime
import fcntl
import hashlib
import importlib.machinery
import importlib.util
import itertools
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import unittest

import netCDF4
import numpy as np

from support import COMPARE, FolderTest, TOOL
from test_harp import model_profiles, write_model

SCRIPT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "programs", "o3avk-plot"))
PNGS = ("kernels", "kernel_image", "profile_image", "monthly_kernel", "seasonal_kernel")
COMPARISON_PNGS = ("columns", "difference", "scatter")


def load_script():
    loader = importlib.machinery.SourceFileLoader("o3avk_plot", SCRIPT)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("o3avk_plot", loader))
    loader.exec_module(module)
    return module


plot = load_script()  # selects the Agg backend before pyplot is imported here
import matplotlib.dates as mdates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import to_rgb  # noqa: E402


def product(test, name, measurements, *synth_args):
    """The tool's product of a synthetic station whose list is `measurements` (lines of text)."""
    folder = test.station_folder(name, *synth_args)
    with open(os.path.join(folder, "measurements.dat"), "w") as f:
        f.write("".join(line + "\n" for line in measurements))
    subprocess.run([TOOL, "-C", folder, "--netcdf", "p.nc"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "p.nc")


def figures(path):
    return plot.figures(plot.read_product(path))


def split_by_time(path, parts):
    """Copies of a product holding parts of its records: {path of the copy: slice of the records}."""
    with netCDF4.Dataset(path) as whole:
        for part_path, records in parts.items():
            with netCDF4.Dataset(part_path, "w", format=whole.data_model) as part:
                part.setncatts(whole.__dict__)
                for name, dimension in whole.dimensions.items():
                    kept = range(len(dimension))[records] if name == "time" else dimension
                    part.createDimension(name, len(kept))
                for name, v in whole.variables.items():
                    copy = part.createVariable(name, v.dtype, v.dimensions)
                    copy.setncatts(v.__dict__)
                    copy[:] = v[records] if v.dimensions[:1] == ("time",) else v[:]


def comparison_file(path, n, without=(), values=None, site=None, attributes=None):
    """A comparison product of `n` pairs made by hand, lacking the variables `without`: each
    variable of plot.COMPARISON 300, 301, ... unless `values` gives it; `site` the variables that
    o3avk-compare writes of the station (a name of str as characters, one of ("string", name) as a
    netCDF string), `attributes` the global ones (correlative_files "model.nc" unless given)."""
    site = site or {}
    string = isinstance(site.get("location_name"), tuple)
    with netCDF4.Dataset(path, "w", format="NETCDF4" if string else "NETCDF3_64BIT_OFFSET") as nc:
        nc.createDimension("time", n)
        for name in plot.COMPARISON:
            if name not in without:
                nc.createVariable(name, "f8", ("time",))[:] = (values or {}).get(name, np.arange(n) + 300.0)
        for name, value in site.items():
            if name == "location_name" and string:
                nc.createVariable(name, str, ())[()] = value[1]
            elif name == "location_name":
                text = value.encode()
                nc.createDimension("characters", len(text))
                nc.createVariable(name, "S1", ("characters",))[:] = np.frombuffer(text, "S1")
            elif name in ("latitude", "longitude"):
                nc.createVariable(name, "f8", ("time",))[:] = np.full(n, value)
            else:
                nc.createVariable(name, "f8", ())[()] = value
        nc.setncatts({"correlative_files": "model.nc\n", **(attributes or {})})


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def digests(folder, names):
    """The files `names` of `folder` by their SHA-256, which a failing comparison shows in short."""
    return {name: hashlib.sha256(read_bytes(os.path.join(folder, name))).hexdigest() for name in names}


def foreign_product(path, latitude_dimensions=(), kernel_type="f8", days=(5000.5, 5001.5)):
    """A product of another program's making, with every variable the plots read: the latitude
    over `latitude_dimensions`, the kernel of `kernel_type`, the measurements at `days`."""
    with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
        nc.createDimension("time", len(days))
        nc.createDimension("vertical", 3)
        nc.createVariable("datetime", "f8", ("time",))[:] = days
        nc.createVariable("altitude", "f8", ("vertical",))[:] = [0.5, 1.5, 2.5]
        latitude = nc.createVariable("latitude", "f8", latitude_dimensions)
        latitude[:] = np.full(latitude.shape, 45.5) if latitude_dimensions else 45.5
        for name in ("longitude", "wavelength"):
            nc.createVariable(name, "f8", ())[:] = 7.0
        kernel = nc.createVariable("O3_column_number_density_avk", kernel_type, ("time", "vertical"))
        kernel[:] = np.array([["1"] * 3] * len(days), dtype=object) if kernel_type is str else np.ones((len(days), 3))
        nc.createVariable("O3_volume_mixing_ratio_apriori", "f8", ("time", "vertical"))[:] = np.ones((len(days), 3))


def values_mesh(fig):
    (mesh,) = [c for c in fig.axes[0].collections if c.get_gid() == "values"]
    return mesh


def image_values(mesh):
    """An image's values by altitude (rows) and column, masked where it shows none."""
    rows, columns = np.array(mesh.get_coordinates().shape[:2]) - 1
    return np.ma.masked_invalid(mesh.get_array()).reshape(rows, columns)


def column_edges(mesh):
    """The x edges of an image's columns, as the axis holds them."""
    return mesh.get_coordinates()[0, :, 0]


def legend_texts(fig):
    return legend_texts_of(fig.axes[0])


def legend_texts_of(ax):
    return [t.get_text() for t in ax.get_legend().get_texts()]


def lab(colour):
    """CIE L*a*b* (D65) of a matplotlib colour."""
    rgb = np.array(to_rgb(colour))
    linear = np.where(rgb <= 0.04045, rgb / 12.92, ((rgb + 0.055) / 1.055) ** 2.4)
    xyz = np.array([[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722], [0.0193, 0.1192, 0.9505]]) @ linear
    xyz /= (0.95047, 1.0, 1.08883)
    f = np.where(xyz > (6 / 29) ** 3, np.cbrt(xyz), xyz / (3 * (6 / 29) ** 2) + 4 / 29)
    return np.array([116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])])


class PlotTest(FolderTest):
    def setUp(self):
        super().setUp()
        self.addCleanup(plt.close, "all")


class Images(PlotTest):
    def test_a_year_at_78_9_N_over_time_in_any_order_of_the_list(self):
        # Every day from July to June once, so that the polar night lies inside the year shown.
        days = [(2013 if day >= 182 else 2014, day) for day in range(1, 366)]
        lines = [f"{year} {day}.5 300" for year, day in sorted(days)]
        shuffled = list(lines)
        random.Random(5).shuffle(shuffled)
        sorted_product = product(self, "sorted", lines, "--lat", 78.9)
        shuffled_product = product(self, "shuffled", shuffled, "--lat", 78.9)
        with netCDF4.Dataset(sorted_product) as nc:
            kernel, times = nc["O3_column_number_density_avk"][:].filled(np.nan), nc["datetime"][:]
        a, b = figures(sorted_product), figures(shuffled_product)
        for name in ("kernel_image", "profile_image"):
            with self.subTest(name):
                mesh, other = values_mesh(a[name]), values_mesh(b[name])
                np.testing.assert_array_equal(mesh.get_coordinates(), other.get_coordinates())
                image = image_values(mesh)
                np.testing.assert_array_equal(image.filled(np.nan), image_values(other).filled(np.nan))

                # The columns are the days in order, each on its own date.
                edges = mdates.num2date(column_edges(mesh))
                self.assertEqual(len(edges), 366)
                when = mdates.num2date(mdates.date2num(plot.as_dates(times)))
                for k in range(365):
                    self.assertTrue(edges[k] < when[k] < edges[k + 1], (k, edges[k], when[k]))
                self.assertEqual((edges[0].year, edges[0].month, edges[-1].year, edges[-1].month), (2013, 7, 2014, 7))
                if name == "kernel_image":
                    np.testing.assert_array_equal(image.filled(np.nan).T, kernel)

                # The polar night is one block of columns without a value, from November to February.
                block = np.flatnonzero(np.ma.getmaskarray(image).all(axis=0))
                self.assertEqual(list(block), list(range(block[0], block[-1] + 1)))
                self.assertEqual((edges[block[0]].month, edges[block[-1]].month), (11, 2))

    def test_columns_where_times_are_missing_or_apart(self):
        nan = float("nan")
        # days (since 2000-01-01; a day apart where they are not missing or apart), the measurements the
        # columns show (-1 a stretch without any), words of the axis
        cases = [
            ([3.5, 1.5, 2.5], [1, 2, 0], "time (UT)"),
            ([1.5, 2.5, 4.5, 5.5], [0, 1, 2, 3], "time (UT)"),  # one day missing from a daily list is bridged
            ([1.5, 2.5, 3.5, 30.5, 31.5], [0, 1, 2, -1, 3, 4], "white: no measurement"),
            ([2.5, 1.5, 2.5], [1, 0, 2], "time (UT)"),  # equal times in list order, both shown
            # At sunrise and sunset, 05:00 and 12:00, 7 h and 17 h apart in turn: the nights are bridged.
            ([1 + 5 / 24, 1.5, 2 + 5 / 24, 2.5, 3 + 5 / 24, 3.5], [0, 1, 2, 3, 4, 5], "time (UT)"),
            ([nan, 2.5, 1.5, nan, 3.5], [2, 1, 4], "2 measurements without a time not shown"),
            ([1.5, 1e12, 2.5], [0, 2], "1 measurement without a time not shown"),  # beyond any calendar
            ([nan, nan, nan], [0, 1, 2], "list order; the product holds no times"),
        ]
        for days, columns, words in cases:
            with self.subTest(days=days):
                edges, shown, label = plot.time_columns(days)
                self.assertEqual(list(shown), columns)
                self.assertIn(words, label)
                if "list order" in label:
                    np.testing.assert_array_equal(edges, np.arange(len(days) + 1))
                    continue
                self.assertTrue(np.issubdtype(edges.dtype, np.datetime64))
                self.assertTrue(np.all(edges[1:] > edges[:-1]))
                day = np.timedelta64(1, "D")
                for column, k in enumerate(shown):
                    if k >= 0:  # around its time, and no further from it than the usual spacing
                        t = plot.as_dates(days[k])
                        self.assertTrue(t - day <= edges[column] <= t <= edges[column + 1] <= t + day, (column, k))


class LongRecords(PlotTest):
    """Records longer than the figure has pixel columns, read a chunk at a time."""

    def setUp(self):
        super().setUp()
        chunk = plot.CHUNK
        plot.CHUNK = 97  # many chunks, none of them aligned with the image's columns
        self.addCleanup(setattr, plot, "CHUNK", chunk)

    def test_images_in_bins_of_time(self):
        # Two years at 78.9 N, twice a day but for 40 days in the second summer.
        lines = [f"{year} {day}.{hour} 300" for year in (2013, 2014) for day in range(1, 366) for hour in (3, 7)
                 if not (year == 2014 and 150 <= day < 190)]
        path = product(self, "polar", lines, "--lat", 78.9)
        with netCDF4.Dataset(path) as nc:
            days, kernel = nc["datetime"][:], nc["O3_column_number_density_avk"][:].filled(np.nan)
        fig = figures(path)["kernel_image"]
        mesh = values_mesh(fig)
        image = image_values(mesh)
        self.assertEqual(image.shape, (kernel.shape[1], plot.MAX_COLUMNS))
        # Each column the mean of the measurements in its equal part of the period.
        width = (days.max() - days.min()) / plot.MAX_COLUMNS
        column = np.minimum(((days - days.min()) / width).astype(int), plot.MAX_COLUMNS - 1)
        measured = np.bincount(column, minlength=plot.MAX_COLUMNS) > 0
        for c in range(plot.MAX_COLUMNS):
            rows = kernel[column == c]
            valued = rows[np.isfinite(rows).any(axis=1)]
            if len(valued):
                with np.errstate(all="ignore"):
                    np.testing.assert_allclose(image[:, c].filled(np.nan), np.nanmean(valued, axis=0), rtol=1e-12,
                                               err_msg=str(c))
            else:
                self.assertTrue(image.mask[:, c].all(), c)
        # Grey under the columns with measurements only: the gap is white, the polar night grey.
        grey = [m for m in fig.axes[0].collections if m.get_gid() != "values"][0]
        np.testing.assert_array_equal(~np.ma.getmaskarray(grey.get_array()).ravel(), measured)
        self.assertGreater((~measured).sum(), 10)  # the gap of 40 days: some 19 columns
        polar_night = measured & image.mask.all(axis=0)
        self.assertGreater(polar_night.sum(), 100)
        self.assertIn("days a column; grey: no value, white: no measurement", fig.axes[0].get_xlabel())
        # The kernels drawn one by one lie spread over the period.
        drawn = figures(path)
        self.assertEqual(len(legend_texts(drawn["kernels"])), plot.HANDFUL)

        # By day of the year, both years together: each part of 5 days its median, the polar
        # night grey, and at four altitudes the median with its band.
        seasonal = drawn["seasonal_kernel"]
        median = image_values(values_mesh(seasonal))
        self.assertEqual(median.shape, (kernel.shape[1], plot.SEASONS))
        dates = plot.as_dates(days)
        day_of_year = (dates.astype("datetime64[D]") - dates.astype("datetime64[Y]")).astype(int)
        part = np.minimum(day_of_year // plot.SEASON_DAYS, plot.SEASONS - 1)
        for p in range(plot.SEASONS):
            rows = kernel[part == p]
            if np.isfinite(rows).any():
                np.testing.assert_allclose(median[:, p].filled(np.nan), np.nanmedian(rows, axis=0),
                                           atol=plot.KERNEL_STEP, err_msg=str(p))
            else:
                self.assertTrue(median.mask[:, p].all(), p)
        self.assertTrue(median.mask[:, 0].all() and median.mask[:, -1].all())  # January and December
        self.assertFalse(median.mask[:, 36].any())  # late June
        self.assertEqual(legend_texts_of(seasonal.axes[1]), ["4.5 km", "14.5 km", "24.5 km", "34.5 km"])

    def test_a_record_twice_a_day_has_no_empty_bin_between_its_measurements(self):
        # 2020 at 05:00 and 12:00 UT, 7 h and 17 h apart in turn; and at a sunrise and a sunset
        # that shift over the year (8.7 h to 15.3 h apart), as at 45 N.
        day = 7305 + np.arange(366)[:, np.newaxis]  # 2020-01-01
        fixed = (day + np.array([5, 12]) / 24).ravel()
        half_day = 3.3 * np.cos(2 * np.pi * (day + 10) / 366) / 24
        shifting = (day + 0.5 + np.hstack([-0.25 - half_day, 0.25 + half_day])).ravel()
        gap = (fixed >= 7305 + 150) & (fixed < 7305 + 160)  # 10 days without measurements from 30 May
        # the times, the exact usual spacing (h) or None, where the image is white (days) or None,
        # the distinct times kept to the second
        cases = [
            ("fixed hours", fixed, 17.0, None, plot.DISTINCT_TIMES),
            ("fixed hours, in any order", np.random.default_rng(3).permutation(fixed), 17.0, None,
             plot.DISTINCT_TIMES),
            ("fixed hours, coarser than a second", fixed, None, None, 200),
            ("shifting hours", shifting, None, None, plot.DISTINCT_TIMES),
            ("a gap of 10 days", fixed[~gap], 17.0, (fixed[gap][0] - 17 / 24, fixed[gap][-1] + 17 / 24),
             plot.DISTINCT_TIMES),
        ]
        limit = plot.DISTINCT_TIMES
        self.addCleanup(setattr, plot, "DISTINCT_TIMES", limit)
        for name, days, usual, white, plot.DISTINCT_TIMES in cases:
            with self.subTest(name):
                path = os.path.join(self.scratch, name + ".nc")
                foreign_product(path, days=days)
                s = plot.survey(plot.read_product(path))
                if usual is not None:
                    self.assertAlmostEqual(s.usual * 24, usual, delta=2 / 3600)  # to the second
                drawn = plot.figures(plot.read_product(path))
                for image in ("kernel_image", "profile_image"):
                    ax = drawn[image].axes[0]
                    grey = [m for m in ax.collections if m.get_gid() != "values"][0]
                    measured = ~np.ma.getmaskarray(grey.get_array()).ravel()
                    edges = column_edges(values_mesh(drawn[image]))
                    self.assertLessEqual(len(measured), plot.MAX_COLUMNS)
                    self.assertGreaterEqual(np.diff(edges).min(), s.usual * (1 - 1e-9))
                    self.assertIn(" a column; grey: no value, white: no measurement", ax.get_xlabel())
                    empty = np.flatnonzero(~measured)
                    if white is None:
                        self.assertEqual(list(empty), [], image)
                    else:  # within the gap, between the measurements around it
                        epoch = mdates.date2num(plot.EPOCH)
                        self.assertGreater(len(empty), 5)
                        self.assertTrue(np.all(edges[empty] >= epoch + white[0]), image)
                        self.assertTrue(np.all(edges[empty + 1] <= epoch + white[1]), image)
                plt.close("all")

    def test_quantiles_within_a_fraction_of_a_step_of_the_values(self):
        rng = np.random.default_rng(7)
        values = rng.normal(0.8, 0.3, size=(20000, 3))
        values[rng.random(values.shape) < 0.1] = np.nan  # no value
        values[:50, 2] = 5.0  # beyond the range: counted at its end
        groups = rng.integers(0, 2, size=len(values))
        quantiles = plot.Quantiles(2, 3)
        for part in np.array_split(np.arange(len(values)), 7):
            quantiles.add(groups[part], values[part])
        for q in (0.1, 0.5, 0.9):
            got = quantiles.quantile(q)
            for g in range(2):
                expected = np.nanquantile(np.clip(values[groups == g], *plot.KERNEL_RANGE), q, axis=0)
                # Within a quarter of a step: the values are spread evenly across a step of the histogram.
                np.testing.assert_allclose(got[g], expected, atol=plot.KERNEL_STEP / 4, err_msg=f"{q} {g}")
        self.assertTrue(np.isnan(plot.Quantiles(1, 2).quantile(0.5)).all())


class Legends(PlotTest):
    def test_months_have_colours_of_their_own(self):
        colours = [lab(c) for c in plot.MONTH_COLOURS]
        self.assertEqual(len(colours), 12)
        for (i, a), (j, b) in itertools.combinations(enumerate(colours), 2):
            self.assertGreater(np.linalg.norm(a - b), 25, (plot.MONTHS[i], plot.MONTHS[j]))

    def test_measurements_and_months_without_a_value_are_named_so(self):
        # At 78.9 N, 5 January and 10 December lie in the polar night; 10 March has a kernel.
        path = product(self, "polar", ["2021 344.5 300", "2021 5.5 300", "2021 69.5 300"], "--lat", 78.9)
        drawn = figures(path)
        cases = [
            ("kernels", ["2021-01-05 12:00 UT: no value", "2021-03-10 12:00 UT", "2021-12-10 12:00 UT: no value"]),
            ("monthly_kernel", ["January: no value", "March", "December: no value"]),
        ]
        for name, texts in cases:
            with self.subTest(name):
                fig = drawn[name]
                self.assertEqual(legend_texts(fig), texts)
                for line in fig.axes[0].get_lines():
                    self.assertEqual(len(line.get_xdata()) > 0, not line.get_label().endswith("no value"),
                                     line.get_label())
        march = [line for line in drawn["monthly_kernel"].axes[0].get_lines() if line.get_label() == "March"][0]
        self.assertEqual(march.get_color(), plot.MONTH_COLOURS[2])

    def test_site_as_north_or_south_and_east_or_west(self):
        cases = [
            (-77.85, 166.7, "77.85° S", "166.70° E"),
            (78.9, -7.25, "78.90° N", "7.25° W"),
            (45.5, 348.1, "45.50° N", "11.90° W"),  # the settings' longitude taken round the globe
            (0.0, 180.0, "0.00°", "180.00°"),
            (-0.001, -180.0, "0.00°", "180.00°"),  # rounds to no hemisphere, not "0.00° S"
            (-90.0, 0.004, "90.00° S", "0.00°"),
        ]
        for latitude, longitude, north, east in cases:
            with self.subTest(latitude=latitude, longitude=longitude):
                self.assertEqual(plot.latitude_text(latitude), north)
                self.assertEqual(plot.longitude_text(longitude), east)


class Comparisons(PlotTest):
    """Comparison products made by hand: the titles with and without what names the station and
    the correlative, the difference in %, the fitted line."""

    def drawn(self, n, **fields):
        path = os.path.join(self.scratch, "comparison.nc")
        comparison_file(path, n, **fields)
        return plot.comparison_figures(plot.read_comparison(path))

    def test_titles_name_the_station_and_the_correlative(self):
        period = "2020-01-01 to 2020-01-03, 3 pairs"
        demo = {"location_name": "Demo", "latitude": 45.5, "longitude": 7.25, "sensor_altitude": 0.0}
        # the station's variables, the global attributes, the title
        cases = [
            (demo, {"station_products": "station.nc\n", "correlative_files": "satellite/a.nc\nsatellite/b.nc\n",
                    "correlative_description": "synthetic satellite: ozone profiles 3 % low"},
             f"Demo (45.50° N, 7.25° E, 0 m)\nagainst synthetic satellite: ozone profiles 3 % low\n{period}"),
            ({"location_name": ("string", "Ny-Ålesund"), "latitude": 78.92, "longitude": 11.93,
              "sensor_altitude": np.nan}, {"correlative_description": "model"},
             f"Ny-Ålesund (78.92° N, 11.93° E)\nagainst model\n{period}"),
            # No name given to the station: the products' names instead; no description: the files' count.
            ({**demo, "location_name": "unknown", "longitude": 348.1, "sensor_altitude": 1234.4},
             {"station_products": "year/2020-01.nc\nyear/2020-02.nc\n"},
             f"year/2020-01.nc and 1 more station product (45.50° N, 11.90° W, 1234 m)\n"
             f"against 1 correlative file\n{period}"),
            # An earlier comparison product: the station's products and the correlative files only.
            ({}, {"station_products": "station.nc\n", "correlative_files": "a.nc\nb.nc\nc.nc\n"},
             f"station.nc\nagainst 3 correlative files\n{period}"),
            ({"latitude": 45.5}, {"correlative_files": ""}, f"station\nagainst correlative files not named\n{period}"),
        ]
        for site, attributes, expected in cases:
            with self.subTest(expected.split("\n")[0]):
                drawn = self.drawn(3, values={"datetime": 7305 + np.array([2.5, 0.5, 1.5])}, site=site,
                                   attributes=attributes)
                for name in COMPARISON_PNGS:
                    self.assertEqual(drawn[name].axes[0].get_title(), expected, name)

    def test_the_difference_in_percent_beside_du_by_month(self):
        # January to March 2020, a pair a day, listed in any order.
        rng = np.random.default_rng(11)
        days = 7305.5 + np.arange(91)
        listed = rng.permutation(len(days))
        du, percent = rng.normal(-9.0, 1.0, len(days)), rng.normal(-3.0, 0.4, len(days))
        fig = self.drawn(len(days), values={"datetime": days[listed], "difference": du[listed],
                                            "difference_percent": percent[listed]})["difference"]
        months = [slice(0, 31), slice(31, 60), slice(60, 91)]
        for ax, values, unit in zip(fig.axes, (du, percent), ("DU", "%")):
            with self.subTest(unit):
                self.assertIn(f"({unit}", ax.get_ylabel())
                (points,) = [line for line in ax.get_lines() if line.get_label() == "each pair"]
                np.testing.assert_array_equal(points.get_ydata(), values)
                (monthly,) = [c for c in ax.containers if c.get_label() == plot.MONTHLY_LABEL]
                means, _, (bars,) = monthly
                np.testing.assert_allclose(np.asarray(means.get_data()[1], dtype=float),
                                           [values[m].mean() for m in months], rtol=1e-12)
                np.testing.assert_allclose([np.ptp(b[:, 1]) / 2 for b in bars.get_segments()],
                                           [values[m].std(ddof=1) for m in months], rtol=1e-12)
        self.assertEqual(fig.legends[0].get_title().get_text(),
                         f"91 pairs, mean bias {du.mean():.2f} ± {du.std(ddof=1):.2f} DU "
                         f"({percent.mean():.2f} ± {percent.std(ddof=1):.2f} %)")

    def test_the_scatter_fits_a_line(self):
        rng = np.random.default_rng(5)
        station = rng.uniform(250.0, 420.0, 60)
        smoothed = 0.97 * station + 4.0 + rng.normal(0.0, 3.0, 60)
        smoothed[7] = np.nan  # a pair without a smoothed column is left out of the fit
        ax = self.drawn(60, values={"station_column": station, "smoothed_column": smoothed})["scatter"].axes[0]
        slope, intercept = np.polyfit(station[np.isfinite(smoothed)], smoothed[np.isfinite(smoothed)], 1)
        self.assertGreater(intercept, 0.05)
        (fit,) = [line for line in ax.get_lines() if line.get_label().startswith("fit:")]
        self.assertEqual(fit.get_label(), f"fit: y = {slope:.3f} x + {intercept:.1f} DU")
        x, y = fit.get_xdata(), fit.get_ydata()
        np.testing.assert_allclose((y[1] - y[0]) / (x[1] - x[0]), slope, rtol=1e-9)
        np.testing.assert_allclose(y[0] - slope * x[0], intercept, rtol=1e-9)
        self.assertEqual(legend_texts_of(ax), ["1:1", fit.get_label()])

        for slope, intercept, text in ((0.9704, 0.25, "fit: y = 0.970 x + 0.2 DU"),
                                       (1.05, -12.04, "fit: y = 1.050 x - 12.0 DU"),
                                       (1.0, -0.04, "fit: y = 1.000 x + 0.0 DU")):
            self.assertEqual(plot.fit_text(slope, intercept), text)

        # Without a line to fit, the legend says why.
        for station, smoothed, why in (([300.0], [290.0], "fewer than two pairs"),
                                       ([300.0, np.nan], [290.0, 280.0], "fewer than two pairs"),
                                       ([300.0] * 3, [290.0, 295.0, 300.0], "no spread in the station column")):
            with self.subTest(why, station=station):
                ax = self.drawn(len(station), values={"station_column": np.array(station),
                                                      "smoothed_column": np.array(smoothed)})["scatter"].axes[0]
                self.assertEqual(legend_texts_of(ax), ["1:1", f"no fit: {why}"])


class Files(PlotTest):
    def run_script(self, *args):
        # The timeout only ends a run that would wait for ever (on a FIFO), so that the others run.
        done = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True, cwd=self.scratch,
                              timeout=60)
        return done.returncode, done.stdout, done.stderr

    def assertPngs(self, stem, names):
        for name in names:
            with open(f"{stem}_{name}.png", "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n", name)
            self.assertEqual(head[12:16], b"IHDR", name)
            self.assertGreater(int.from_bytes(head[16:20], "big") * int.from_bytes(head[20:24], "big"), 0)

    def test_four_pngs_of_a_southern_site_in_both_units(self):
        for unit, profile_label in ((0, "a priori ozone (ppmv)"), (1, "a priori ozone (molec/cm³)")):
            with self.subTest(unit=unit):
                days = [f"2013 {day}.5 300" for day in range(1, 366, 7)]
                path = product(self, f"south{unit}", days, "--lat", -77.85, "--lon", 166.7, "--unit", unit)
                out = os.path.join(self.scratch, f"plots{unit}", "new")
                status, _, err = self.run_script(path, "-o", out)
                self.assertEqual((status, err), (0, ""))
                self.assertPngs(os.path.join(out, "p"), PNGS)
                drawn = figures(path)
                for name in PNGS:
                    self.assertTrue(drawn[name].axes[0].get_title().startswith("77.85° S, 166.70° E, 494.0 nm"), name)
                self.assertEqual(drawn["profile_image"].axes[1].get_ylabel(), profile_label)
                subjects = {"kernels": "kernels of 8 measurements spread over the period",
                            "kernel_image": "column averaging kernel over time",
                            "profile_image": "a priori ozone profile over time",
                            "monthly_kernel": "median kernel of each calendar month",
                            "seasonal_kernel": "kernel by day of the year, all years together"}
                for name, subject in subjects.items():
                    self.assertEqual(drawn[name].axes[0].get_title().split("\n")[1:],
                                     [subject, "2013-01-01 to 2013-12-31, 53 measurements"], name)

    @unittest.skipUnless(shutil.which(COMPARE), "o3avk-compare was not built (HARP's C library not found)")
    def test_three_pngs_of_a_comparison_made_by_o3avk_compare(self):
        # A year of every other day, and a model in two files of half a year each: its profiles
        # follow the station's columns, so that the pairs correlate.
        days = range(1, 366, 2)
        columns = np.array([round(280 + 40 * np.sin(day / 58) + day % 7, 1) for day in days])
        station = product(self, "station", [f"2020 {day}.3 {column}" for day, column in zip(days, columns)],
                          "--lat", 45.5, "--lon", 11.9)
        model = os.path.join(self.scratch, "model")
        os.makedirs(model)
        write_model(os.path.join(self.scratch, "year.nc"), station,
                    model_profiles(len(columns)) * (columns / 180.0)[:, np.newaxis])
        halves = {"winter": slice(0, 91), "summer": slice(91, None)}
        split_by_time(os.path.join(self.scratch, "year.nc"),
                      {os.path.join(model, f"{name}.nc"): part for name, part in halves.items()})
        done = subprocess.run([COMPARE, "station/p.nc", "model", "-o", "c.nc"], cwd=self.scratch,
                              capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        path = os.path.join(self.scratch, "c.nc")
        status, _, err = self.run_script(path, "-o", "plots")
        self.assertEqual((status, err), (0, ""))
        self.assertPngs(os.path.join(self.scratch, "plots", "c"), COMPARISON_PNGS)
        self.assertEqual(sorted(os.listdir(os.path.join(self.scratch, "plots"))),
                         sorted(f"c_{name}.png" for name in COMPARISON_PNGS))

        drawn = plot.comparison_figures(plot.read_comparison(path))
        for name in COMPARISON_PNGS:
            # The station without a name given: its product's; the site as the station's settings give it.
            title = drawn[name].axes[0].get_title().split("\n")
            self.assertRegex(title[0], r"^station/p\.nc \(45\.50° N, 11\.90° E(, \d+ m)?\)$", name)
            self.assertEqual(title[1], "against model", name)  # the folder given, o3avk-compare's description
            self.assertEqual(title[-1], "2020-01-01 to 2020-12-30, 183 pairs", name)

        # The series as the product holds them, in time order.
        with netCDF4.Dataset(path) as nc:
            order = np.argsort(nc["datetime"][:], kind="stable")
            expected = [nc[name][:][order] for name in ("station_column", "smoothed_column", "unsmoothed_column")]
        lines = drawn["columns"].axes[0].get_lines()
        self.assertEqual(len(lines), 3)
        for line, values in zip(lines, expected):
            np.testing.assert_array_equal(line.get_ydata(), values)
            self.assertTrue(np.all(np.diff(mdates.date2num(line.get_xdata())) > 0))

        # The statistics as the comparison's summary gives them, from its own reckoning.
        pairs = re.search(r"^(\d+) pairs", done.stdout, re.MULTILINE).group(1)
        du, du_sd, percent, percent_sd, r = re.search(
            r"smoothed minus station: (\S+) \+- (\S+) DU \((\S+) \+- (\S+) %\), correlation (\S+)",
            done.stdout).groups()
        self.assertEqual(pairs, "183")
        self.assertGreater(float(r), 0.99)
        bias = f"mean bias {du} ± {du_sd} DU ({percent} ± {percent_sd} %)"
        texts = {name: (drawn[name].legends or [drawn[name].axes[0].get_legend()])[0].get_title().get_text()
                 for name in ("difference", "scatter")}
        self.assertEqual(texts, {"difference": f"{pairs} pairs, {bias}",
                                 "scatter": f"{pairs} pairs\n{bias}\ncorrelation {r}"})
        months = re.findall(r"^(\d{4}-\d\d): (\d+) pairs, (\S+) \+- (\S+) DU", done.stdout, re.MULTILINE)
        self.assertEqual(len(months), 12)
        (monthly,) = [c for c in drawn["difference"].axes[0].containers if c.get_label() == plot.MONTHLY_LABEL]
        means, _, (bars,) = monthly
        x, y = means.get_data()
        for k, (month, _, mean, sd) in enumerate(months):
            with self.subTest(month=month):
                self.assertEqual(f"{y[k]:.2f}", mean)
                low, high = bars.get_segments()[k][:, 1]
                self.assertEqual(f"{(high - low) / 2:.2f}", sd)
                # In the middle of the month: 15 February 12:00 (2020 a leap year), 16 April 00:00,
                # 16 May 12:00.
                year, number = map(int, month.split("-"))
                middle = datetime.datetime(year, number, 1) + datetime.timedelta(
                    hours=12 * calendar.monthrange(year, number)[1])
                self.assertEqual(mdates.num2date(mdates.date2num(x[k])).replace(tzinfo=None), middle)

        (one_to_one,) = [line for line in drawn["scatter"].axes[0].get_lines() if line.get_label() == "1:1"]
        np.testing.assert_array_equal(one_to_one.get_xdata(), one_to_one.get_ydata())

    def test_both_profiles_and_further_variables(self):
        path = product(self, "both", [f"2013 {day}.5 300" for day in range(100, 110)], "--unit", 1)
        with netCDF4.Dataset(path, "a") as nc:
            number_density = nc["O3_number_density_apriori"][:]
            for name, units, factor in (("O3_volume_mixing_ratio_apriori", "ppv", 1e-19),
                                        ("number_density", "cm-3", 1e6)):
                if name not in nc.variables:
                    nc.createVariable(name, "f8", ("time", "vertical"))[:] = number_density * factor
                    nc[name].units = units
            for name, dimension in (("time", "time"), ("index", "time"), ("vertical", "vertical")):
                if name not in nc.variables:
                    nc.createVariable(name, "f8", (dimension,))[:] = np.arange(len(nc.dimensions[dimension]))
            ratio = nc["O3_volume_mixing_ratio_apriori"][:]
        read = plot.read_product(path)
        self.assertEqual(read.profile_label, "a priori ozone (ppmv)")
        np.testing.assert_array_equal(np.concatenate([profile for _, _, _, profile in plot.chunks(read)]), ratio * 1e6)

    def test_files_that_are_not_products(self):
        text = os.path.join(self.scratch, "measurements.nc")
        with open(text, "w") as f:
            f.write("2013 45 300\n")
        foreign = os.path.join(self.scratch, "foreign.nc")
        with netCDF4.Dataset(foreign, "w") as nc:
            nc.createDimension("vertical", 3)
            nc.createVariable("altitude", "f8", ("vertical",))[:] = [1, 2, 3]
        no_pairs, lacking = (os.path.join(self.scratch, name) for name in ("no_pairs.nc", "lacking.nc"))
        comparison_file(no_pairs, 0)
        comparison_file(lacking, 3, without=("unsmoothed_column", "difference_percent"))
        site_over_time, text_kernel = (os.path.join(self.scratch, name) for name in ("over_time.nc", "text.nc"))
        foreign_product(site_over_time, latitude_dimensions=("time",))
        foreign_product(text_kernel, kernel_type=str)
        fifo, socket_path, folder = (os.path.join(self.scratch, name) for name in ("fifo.nc", "socket.nc", "folder.nc"))
        os.mkfifo(fifo)
        listening = socket.socket(socket.AF_UNIX)
        self.addCleanup(listening.close)
        listening.bind(socket_path)
        os.mkdir(folder)
        # The tool's product (netCDF-3, 64-bit offsets) cut within its records, and within its header.
        whole = product(self, "whole", [f"2013 {day}.5 300" for day in range(1, 366, 5)])
        halves = {name: os.path.join(self.scratch, name) for name in ("half.nc", "head.nc")}
        size = os.path.getsize(whole)
        for (name, half), cut in zip(halves.items(), (size // 2, 100)):
            with open(half, "wb") as f:
                f.write(read_bytes(whole)[:cut])
        cases = [
            (text, "not an o3avk product (not a netCDF file)"),
            (site_over_time, "not an o3avk product (latitude is not one value for the site: it has dimensions {time})"),
            (text_kernel, "not an o3avk product (O3_column_number_density_avk is not numeric)"),
            (foreign, "not an o3avk product (no variable datetime, latitude, longitude, wavelength, "
                      "O3_column_number_density_avk, O3_volume_mixing_ratio_apriori or O3_number_density_apriori)"),
            (os.path.join(self.scratch, "absent.nc"), "cannot be read: No such file or directory"),
            (no_pairs, "a comparison product without pairs: nothing to draw"),
            (lacking, "not an o3avk comparison product (no variable unsmoothed_column, difference_percent)"),
            (fifo, "cannot be read: it is a FIFO, not a regular file"),  # at once, not waiting for a writer
            ("/dev/null", "cannot be read: it is a character device, not a regular file"),
            (socket_path, "cannot be read: it is a socket, not a regular file"),
            (folder, "cannot be read: it is a folder, not a regular file"),
            (halves["half.nc"], f"is truncated: {size // 2} bytes, where its header needs {size}"),
            (halves["head.nc"], "is truncated: 100 bytes, ending within its netCDF header"),
        ]
        for path, message in cases:
            with self.subTest(path=os.path.basename(path)):
                out = os.path.join(self.scratch, "out-" + os.path.basename(path))
                status, stdout, err = self.run_script(path, "-o", out)
                self.assertEqual((status, stdout, err), (1, "", f"o3avk-plot: {path}: {message}\n"))
                self.assertFalse(os.path.exists(out))

    def test_the_pngs_are_written_as_a_set(self):
        earlier = product(self, "earlier", [f"2013 {day}.5 300" for day in range(1, 366, 30)])
        later = product(self, "later", [f"2014 {day}.5 250" for day in range(1, 366, 9)])
        out = os.path.join(self.scratch, "plots")
        status, written, err = self.run_script(earlier, "-o", out)
        self.assertEqual((status, err), (0, ""))
        pngs = [os.path.join(out, f"p_{name}.png") for name in PNGS]
        self.assertEqual(written, "".join(path + "\n" for path in pngs))
        before = {path: read_bytes(path) for path in pngs}
        precious, kept = os.path.join(self.scratch, "precious.txt"), os.path.join(self.scratch, "kept.png")
        with open(precious, "w") as f:
            f.write("precious\n")

        def full_disk():  # every file the plot writes ends at 20 000 bytes, as on a full device
            import resource
            import signal
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

        # The link and the second name in place, a run that fails: nothing of either changes.
        os.replace(pngs[0], pngs[0] + ".moved")
        os.symlink(precious, pngs[0])
        os.link(pngs[1], kept)
        done = subprocess.run([sys.executable, SCRIPT, later, "-o", out], capture_output=True, text=True,
                              preexec_fn=full_disk)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r"\Ao3avk-plot: .*: cannot be written: File too large\n\Z")
        self.assertEqual(read_bytes(precious), b"precious\n")
        self.assertTrue(os.path.islink(pngs[0]))
        for path in pngs[1:]:
            self.assertEqual(read_bytes(path), before[path], path)
        self.assertEqual(sorted(os.listdir(out)), sorted(os.path.basename(p) for p in pngs + [pngs[0] + ".moved"]))

        # A run that succeeds replaces the link itself, and the name, not the file it shares.
        status, _, err = self.run_script(later, "-o", out)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(read_bytes(precious), b"precious\n")
        self.assertFalse(os.path.islink(pngs[0]))
        self.assertPngs(os.path.join(out, "p"), PNGS)
        self.assertEqual(read_bytes(kept), before[pngs[1]])
        for path in pngs[1:]:
            self.assertNotEqual(read_bytes(path), before[path], path)

        # A folder under a PNG's name is refused before anything is written.
        os.remove(pngs[3])
        os.mkdir(pngs[3])
        after = {path: read_bytes(path) for path in pngs[:3]}
        status, _, err = self.run_script(earlier, "-o", out)
        self.assertEqual((status, err), (1, f"o3avk-plot: {pngs[3]}: is not a regular file; the plots are written "
                                            "only where a file or nothing stands\n"))
        self.assertEqual({path: read_bytes(path) for path in pngs[:3]}, after)

    def test_netcdf3_sizes_as_their_headers_declare(self):
        # A short over 3 values (6 bytes, padded to 8), then 5 records of 3 doubles. In CDF-1 the header
        # takes 132 bytes (magic and number of records 8, the two dimensions 32, no attributes 8, the
        # two variables 84), the short starts there and the records at 140, 24 bytes each: 260. CDF-2
        # writes the variables' two begins in 8 bytes instead of 4: 268. CDF-5 writes every count,
        # length and size in 8: a header of 216, 344 in all. A single record variable of bytes has
        # records of 1 byte, unpadded: its header of 92 and 4 records before the last, 97 (109 padded).
        cases = [("NETCDF3_CLASSIC", "records", 260), ("NETCDF3_64BIT_OFFSET", "records", 268),
                 ("NETCDF3_64BIT_DATA", "records", 344), ("NETCDF3_CLASSIC", "bytes", 97),
                 ("NETCDF4", "records", None)]
        for model, layout, needs in cases:
            with self.subTest(model=model, layout=layout):
                path = os.path.join(self.scratch, f"{model}-{layout}.nc")
                with netCDF4.Dataset(path, "w", format=model) as nc:
                    nc.createDimension("time", None)
                    nc.createDimension("z", 3)
                    if layout == "records":
                        nc.createVariable("alt", "i2", ("z",))[:] = [1, 2, 3]
                        nc.createVariable("avk", "f8", ("time", "z"))[:] = np.ones((5, 3))
                    else:
                        nc.createVariable("flag", "i1", ("time",))[:] = np.ones(5)
                fd = os.open(path, os.O_RDONLY)
                self.addCleanup(os.close, fd)
                self.assertEqual(plot.netcdf3_needs(fd, os.path.getsize(path)), needs)
                if needs is None:
                    continue
                self.assertEqual(os.path.getsize(path), needs)
                self.assertEqual(plot.netcdf3_needs(fd, needs - 1), needs)  # the size read is the one given
                with self.assertRaises(plot.HeaderCut):
                    plot.netcdf3_needs(fd, 60)

    def run_stopped(self, step, number, args, ignored=False):
        """The script started on `args`, sending itself the signal `number` at the step `step` of
        writing its set (plot.commit_step), with SIGTERM ignored from its start where `ignored`."""
        code = ("import importlib.machinery, importlib.util, os, sys\n"
                f"loader = importlib.machinery.SourceFileLoader('o3avk_plot', {SCRIPT!r})\n"
                "plot = importlib.util.module_from_spec(importlib.util.spec_from_loader('o3avk_plot', loader))\n"
                "loader.exec_module(plot)\n"
                f"plot.commit_step = lambda step: step == {step!r} and os.kill(os.getpid(), {int(number)})\n"
                "plot.main()\n")
        def dispositions():
            # The signals at their defaults whatever the tests were started with (nohup ignores
            # SIGHUP, and the script then keeps to it), SIGTERM ignored where asked.
            for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                signal.signal(s, signal.SIG_DFL)
            if ignored:
                signal.signal(signal.SIGTERM, signal.SIG_IGN)
        return subprocess.Popen([sys.executable, "-c", code, *args], cwd=self.scratch, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, preexec_fn=dispositions)

    def test_a_set_is_replaced_whole_whatever_ends_the_run(self):
        # Two sets of the same names, from comparisons of 3 and 5 pairs; each case's folder starts with
        # the earlier one, and a run that writes the later one ends at a step of it.
        sets = {}
        for name, n in (("earlier", 3), ("later", 5)):
            os.mkdir(os.path.join(self.scratch, name))
            comparison_file(os.path.join(self.scratch, name, "c.nc"), n, values={"station_column": np.arange(n) + 280})
            status, _, err = self.run_script(os.path.join(name, "c.nc"), "-o", f"{name}-plots")
            self.assertEqual((status, err), (0, ""))
            sets[name] = digests(os.path.join(self.scratch, f"{name}-plots"),
                                 [f"c_{png}.png" for png in COMPARISON_PNGS])
        self.assertNotEqual(sets["earlier"], sets["later"])
        comparison_file(os.path.join(self.scratch, "d.nc"), 2)  # what the runs after the ended one draw
        kill = signal.SIGKILL
        # the runs that end, each by a signal at a step, the later one's first; the set the folder holds
        # after them and a run to the end
        cases = [
            ([("written 2", signal.SIGTERM)], "earlier"),
            ([("written 2", signal.SIGINT)], "earlier"),
            ([("written 2", signal.SIGHUP)], "earlier"),
            ([("written 2", signal.SIGTERM, "ignored")], "later"),  # nohup: the run goes on
            ([("renamed 1", signal.SIGTERM)], "later"),  # held back while the names change
            ([("written 2", kill)], "earlier"),  # the temporaries left are removed by the next run
            ([("recorded", kill)], "later"),  # the next run completes the set
            ([("renamed 1", kill)], "later"),
            ([("renamed 3", kill)], "later"),  # every name given, the record still there
            ([("renamed 1", kill), ("concluded 1", kill)], "later"),  # the next run killed while completing it
        ]
        folders = [os.path.join(self.scratch, f"case{k}") for k in range(len(cases))]
        for folder in folders:
            shutil.copytree(os.path.join(self.scratch, "earlier-plots"), folder)
        # Round by round, the cases' runs at once; the last of each case runs to its end.
        for round in range(max(len(runs) for runs, _ in cases) + 1):
            started = {}
            for k, (runs, _) in enumerate(cases):
                args = [os.path.join("later", "c.nc") if round == 0 else "d.nc", "-o", folders[k]]
                if round < len(runs):
                    step, number, *ignored = runs[round]
                    started[k] = self.run_stopped(step, number, args, bool(ignored))
                elif round == len(runs):
                    started[k] = subprocess.Popen([sys.executable, SCRIPT, *args], cwd=self.scratch, text=True,
                                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for k, process in started.items():
                runs, expected = cases[k]
                with self.subTest(runs=runs, round=round):
                    _, err = process.communicate()
                    names = set(os.listdir(folders[k]))
                    if round == len(runs):
                        self.assertEqual((process.returncode, err), (0, ""))
                        self.assertEqual(names, set(sets[expected]) | {f"d_{png}.png" for png in COMPARISON_PNGS})
                    elif runs[round][1] == kill:
                        self.assertEqual(process.returncode, -kill)
                        self.assertTrue({name for name in names if name.startswith(".")})  # ended midway
                        continue
                    else:  # the signal's own end, the temporaries gone, the set whole
                        ignored = len(runs[round]) > 2
                        self.assertEqual((process.returncode, err), (0 if ignored else -runs[round][1], ""))
                        self.assertEqual(names, set(sets[expected]))
                    self.assertEqual(digests(folders[k], sets[expected]), sets[expected])

    def test_temporaries_of_killed_runs_are_removed_and_nothing_else(self):
        path, out = os.path.join(self.scratch, "c.nc"), os.path.join(self.scratch, "plots")
        comparison_file(path, 3)
        os.mkdir(out)
        precious = os.path.join(self.scratch, "precious")
        with open(precious, "w") as f:
            f.write("precious\n")
        # a name in the plot folder, what stands there, whether the next run removes it
        cases = [
            (".c_columns.png.abcd_123.tmp", "file", True),
            (".x y_seasonal_kernel.png.0123abcd.tmp", "file", True),  # of another product's set
            ("..o3avk-plot-set.0123abcd.tmp", "file", True),  # a record before it took its name
            (".c_columns.png.abcd123.tmp", "file", False),  # the random part too short
            (".c_columns.png.ABCD1234.tmp", "file", False),  # or not of the characters it takes
            ("c_columns.png.abcd1234.tmp", "file", False),
            (".c_columns.png.abcd1234.tmp~", "file", False),
            (".notes.png.abcd1234.tmp", "file", False),  # of no PNG the plot writes
            (".c_difference.png.abcd1234.tmp", "link", False),
            (".c_scatter.png.abcd1234.tmp", "folder", False),
            (".c_scatter.png.efgh5678.tmp", "FIFO", False),
        ]
        if os.geteuid() == 0:
            cases.append((".c_columns.png.efgh5678.tmp", "another user's file", False))
        for name, kind, _ in cases:
            where = os.path.join(out, name)
            if kind == "link":
                os.symlink(precious, where)
            elif kind == "folder":
                os.mkdir(where)
            elif kind == "FIFO":
                os.mkfifo(where)
            else:
                with open(where, "w") as f:
                    f.write("left\n")
                if kind == "another user's file":
                    os.chown(where, 4242, 4242)
        # While another run holds the folder's lock, its temporaries are its own: the run waits.
        held = os.open(out, os.O_RDONLY)
        fcntl.flock(held, fcntl.LOCK_EX)
        process = subprocess.Popen([sys.executable, SCRIPT, path, "-o", out], text=True, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.assertEqual(process.stderr.readline(), f"o3avk-plot: waiting for another run writing into {out}\n")
        self.assertEqual(sorted(os.listdir(out)), sorted(name for name, _, _ in cases))
        os.close(held)
        _, err = process.communicate()
        self.assertEqual((process.returncode, err), (0, ""))
        self.assertEqual(sorted(os.listdir(out)), sorted([name for name, _, removed in cases if not removed]
                                                         + [f"c_{png}.png" for png in COMPARISON_PNGS]))
        self.assertEqual(read_bytes(precious), b"precious\n")

    def test_a_record_the_plot_did_not_write_is_refused(self):
        first = plot.RECORD_FIRST_LINE
        # a record's text, the (temporary, PNG) pairs it names or None
        cases = [
            (f"{first}\n.c_columns.png.abcd1234.tmp c_columns.png\nend\n",
             [(".c_columns.png.abcd1234.tmp", "c_columns.png")]),
            (f"{first}\n.Ny%20%C3%85_scatter.png.abcd1234.tmp Ny%20%C3%85_scatter.png\nend\n",
             [(".Ny Å_scatter.png.abcd1234.tmp", "Ny Å_scatter.png")]),
            (f"{first}\n.notes.txt.abcd1234.tmp notes.txt\nend\n", None),  # no PNG of the plot's
            (f"{first}\n.c_columns.png.abcd1234.tmp ../c_columns.png\nend\n", None),  # outside the folder
            (f"{first}\nnotes c_columns.png\nend\n", None),  # no temporary of the plot's
            (f"{first}\n.c_columns.png.abcd1234.tmp c_scatter.png\nend\n", None),  # another PNG's
            (f"{first}\n.c_columns.png.abcd1234.tmp c_columns.png\n", None),  # not whole
            (f"{first}\n.c_columns.png.abcd1234.tmp c_columns.png%2\nend\n", None),
        ]
        for text, entries in cases:
            with self.subTest(text):
                self.assertEqual(plot.read_record(text.encode()), entries)

        path, out = os.path.join(self.scratch, "c.nc"), os.path.join(self.scratch, "plots")
        comparison_file(path, 3)
        os.mkdir(out)
        kept = {plot.RECORD: cases[2][0].encode(), ".notes.txt.abcd1234.tmp": b"new\n", "notes.txt": b"earlier\n"}
        for name, data in kept.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
        self.assertEqual(self.run_script(path, "-o", out),
                         (1, "", f"o3avk-plot: {out}/{plot.RECORD}: is not a record of a set of o3avk-plot's; where "
                                 f"no run writes into {out}, remove it\n"))
        self.assertEqual({name: read_bytes(os.path.join(out, name)) for name in os.listdir(out)}, kept)

    def test_names_shown_as_the_tool_shows_them(self):
        # The tool's own cases (tests/files/errors_test.cpp).
        cases = [
            (b"plain text, 1.5e3 \\ / '", "plain text, 1.5e3 \\ / '"),
            (b"\x1b[2J", "\\x1b[2J"),
            (b"a\0b", "a\\x00b"),
            (b"\r\n\t\x7f\x01\x1f", "\\x0d\\x0a\\x09\\x7f\\x01\\x1f"),
            (b"\xc2\x9b1m \xc2\x80 \xc2\x9f", "\\xc2\\x9b1m \\xc2\\x80 \\xc2\\x9f"),  # C1 controls
            # UTF-8 as it is
            ("45.5° N, Ny-Ålesund, €, \U0001f30d".encode(), "45.5° N, Ny-Ålesund, €, \U0001f30d"),
            (b"45.5\xb0 \x9b", "45.5\\xb0 \\x9b"),  # Latin-1 bytes: no UTF-8
            # overlong, surrogate, too large, cut short
            (b"\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82",
             "\\xc0\\xaf \\xe0\\x80\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x82"),
        ]
        for text, expected in cases:
            with self.subTest(expected):
                self.assertEqual(plot.shown(text), expected)
                self.assertEqual(plot.shown(os.fsdecode(text)), expected)  # as the command line gives a name
                self.assertEqual(plot.shown(expected), expected)

        # A product's name of any bytes, in a message and in the names written, whatever the locale's
        # encoding: each one line of UTF-8.
        name = b"Ny-\xc3\x85lesund \xff\n\x1b[1m"
        path = os.path.join(self.scratch.encode(), name + b".nc")
        comparison_file(os.path.join(self.scratch, "c.nc"), 3)
        os.rename(os.path.join(self.scratch, "c.nc"), path)  # a name netCDF would not take
        environment = {**os.environ, "PYTHONIOENCODING": "ascii"}
        for product, out in ((path, b"plots"), (path + b".absent", b"absent")):
            done = subprocess.run([sys.executable, SCRIPT, product, "-o", out], capture_output=True, cwd=self.scratch,
                                  env=environment)
            if product == path:
                pngs = [os.path.join(out, name + f"_{png}.png".encode()) for png in COMPARISON_PNGS]
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(done.stdout.decode(), "".join(plot.shown(png) + "\n" for png in pngs))
                self.assertEqual(done.stdout.count(b"\n"), 3)
                self.assertPngs(os.path.join(self.scratch.encode(), out, name).decode(errors="surrogateescape"),
                                COMPARISON_PNGS)
            else:
                self.assertEqual((done.returncode, done.stdout), (1, b""))
                self.assertEqual(done.stderr.decode(),
                                 f"o3avk-plot: {plot.shown(product)}: cannot be read: No such file or directory\n")

    def test_a_plot_folder_that_is_a_link_to_nothing(self):
        path = os.path.join(self.scratch, "c.nc")
        comparison_file(path, 3)
        os.symlink("gone/plots", os.path.join(self.scratch, "plots"))
        for out in ("plots", "plots/2020"):
            with self.subTest(out=out):
                self.assertEqual(self.run_script(path, "-o", out),
                                 (1, "", "o3avk-plot: plots: is a link to nothing: gone/plots\n"))
        self.assertEqual(sorted(os.listdir(self.scratch)), ["c.nc", "plots"])

    def test_a_period_of_the_record(self):
        path = product(self, "period", [f"2013 {day}.5 300" for day in range(1, 366, 7)])
        status, written, err = self.run_script(path, "-o", "march", "--from", "2013-03-01", "--to", "2013-03-31")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(len(written.splitlines()), len(PNGS))
        march = plot.within(plot.read_product(path), (plot.day_number("2013-03-01"), plot.day_number("2013-04-01")),
                            "days")
        self.assertEqual(plot.figures(march)["kernel_image"].axes[0].get_title().split("\n")[2],
                         "2013-03-05 to 2013-03-26, 4 measurements")
        status, written, err = self.run_script(path, "-o", "later", "--from", "2014-01-01")
        self.assertEqual((status, written, err), (1, "", f"o3avk-plot: {path}: no measurement of the product lies in "
                                                         "the period asked for: nothing to draw\n"))
        for options, message in ((("--from", "2013-3-1"), "argument --from: '2013-3-1' is not a date written YYYY-MM-DD"),
                                 (("--from", "2013-03-02", "--to", "2013-03-01"), "--to is a day before --from")):
            with self.subTest(options=options):
                status, _, err = self.run_script(path, *options)
                self.assertEqual(status, 2)
                self.assertEqual(err.splitlines()[-1], f"o3avk-plot: error: {message}")

    def test_a_missing_package_is_named_with_its_debian_package(self):
        for package, debian in (("matplotlib", "python3-matplotlib"), ("netCDF4", "python3-netcdf4")):
            with self.subTest(package):
                code = (f"import sys; sys.modules[{package!r}] = None; sys.argv = ['o3avk-plot', '--help']; "
                        f"exec(compile(open({SCRIPT!r}).read(), {SCRIPT!r}, 'exec'))")
                done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, "", f"o3avk-plot: needs the Python package {package}, which is not installed "
                                         f"(Debian: {debian})\n"))

    def test_help(self):
        status, out, _ = self.run_script("--help")
        self.assertEqual(status, 0)
        self.assertIn("usage: o3avk-plot [-h] [-o OUTPUT] [--from DATE] [--to DATE] product", out)


if __name__ == "__main__":
    unittest.main()
