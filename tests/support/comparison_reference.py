#!/usr/bin/env python3
"""Worked-out values for o3avk-compare's reading and smoothing of correlative files
(tests/compare/layouts_test.cpp): two station records and a table of correlative layouts, each one
file in HARP's conventions written as CDL text, with what the comparison must make of each of its
samples on each record.

The rules: the profile's covered set C is the union of its valid layers (finite bounds and column,
positive thickness) or of the intervals between consecutive levels that both hold a finite
altitude and density (the density linear in altitude across each); each kernel layer [z0, z1]
(z0 = max(lower edge, ground)) takes the layers' columns by overlap, or the integral of the
levels' density, and the station's a priori over every part of it outside C, in proportion to
the layer's thickness. smoothed = sum A x + sum (1 - A) f xa, unsmoothed = sum x, f the part of a
kernel layer above the ground. A sample whose C is empty is dropped and counted. Partial columns
are used as given (in DU with 1 DU = 2.6867e16 molec/cm2); on pressure bounds they are placed at
the bounds' altitudes, integrated up hypsometrically from the surface with WGS84 normal gravity;
a mixing ratio on pressure bounds gives each layer's ozone as the ratio times its air column.

Everything is worked out in exact rational arithmetic (fractions), from the doubles the files
hold, except the altitudes from pressure and the air columns, which take logarithms, a square
root and a sine: those are worked out in 60-digit decimal arithmetic. numpy only shapes the
profiles before they are rounded to the short decimals the files hold.

Writes tests/fixtures/comparison_layouts.txt; with --check it writes nothing and exits non-zero
where the committed file is not what it would write now."""
import math
import sys
from decimal import Decimal as D, getcontext
from fractions import Fraction as F
from pathlib import Path

import numpy as np

getcontext().prec = 60

# ---------------------------------------------------------------------------------------------
# The station: 1 km layers from 0 to 60 km, a kernel rising from 0.3 at the ground to 1.2 near
# 25 km and falling to 0.1 at the top, an a priori of some 300 DU peaking near 22 km.

N = 60
EDGES = [float(k) for k in range(N + 1)]
mid = np.arange(N) + 0.5
kernel = np.where(mid < 25.0, 0.1 + 1.1 * np.exp(-((mid - 25.0) / 18.76) ** 2),
                  0.1 + 1.1 * np.exp(-((mid - 25.0) / 15.0) ** 2))
KERNEL = [float(f"{v:.6f}") for v in kernel]
apriori = 6.5e12 * np.exp(-((mid - 22.0) / 7.0) ** 2) * 1e5 + 2e15 * np.exp(-mid / 8.0)
APRIORI = [float(f"{v:.6g}") for v in apriori]
DOBSON = F("2.6867e16")  # molec/cm2, the station's Dobson unit


class Record:
    def __init__(self, name, ground):
        self.name, self.ground = name, ground


RECORDS = [Record("ground 0.3 km", 0.3), Record("ground 0 km", 0.0)]

# ---------------------------------------------------------------------------------------------
# Exact interval arithmetic.


def overlap(a0, a1, b0, b1):
    return max(F(0), min(a1, b1) - max(a0, b0))


def union(intervals):
    """Sorted, merged intervals."""
    out = []
    for lo, hi in sorted(intervals):
        if out and lo <= out[-1][1]:
            out[-1] = (out[-1][0], max(out[-1][1], hi))
        else:
            out.append((lo, hi))
    return out


def finite(*values):
    return all(v is not None and math.isfinite(v) for v in values)


class Layers:
    """Valid layers as exact (lo, hi, column molec/cm2)."""

    def __init__(self, layers):
        self.parts = [(min(lo, hi), max(lo, hi), c) for lo, hi, c in layers]

    def covered(self):
        return union((lo, hi) for lo, hi, _ in self.parts)

    def column(self, z0, z1):
        return sum((c * overlap(lo, hi, z0, z1) / (hi - lo) for lo, hi, c in self.parts), F(0))


class Levels:
    """Covered intervals between consecutive valid levels, each with the density (molec/cm3) at
    its two ends."""

    def __init__(self, altitude, density):
        self.parts = []
        for i in range(len(altitude) - 1):
            if finite(altitude[i], density[i], altitude[i + 1], density[i + 1]):
                (za, na), (zb, nb) = sorted([(F(altitude[i]), F(density[i])), (F(altitude[i + 1]), F(density[i + 1]))])
                if zb > za:
                    self.parts.append((za, zb, na, nb))

    def covered(self):
        return union((za, zb) for za, zb, _, _ in self.parts)

    def column(self, z0, z1):
        total = F(0)
        for za, zb, na, nb in self.parts:
            a, b = max(za, z0), min(zb, z1)
            if b > a:
                at = lambda z: na + (nb - na) * (z - za) / (zb - za)
                total += (at(a) + at(b)) / 2 * (b - a) * 100000  # km to cm
        return total


def expected(record, profile):
    """What the smoothing makes of `profile` on `record`, or None where it covers nothing."""
    covered = profile.covered()
    if not covered:
        return None
    ground = F(record.ground)
    smoothed = unsmoothed = F(0)
    apriori_layers = 0
    for k in range(N):
        e0, e1 = F(EDGES[k]), F(EDGES[k + 1])
        a, xa = F(KERNEL[k]), F(APRIORI[k])
        z0, z1 = max(e0, ground), e1
        if z1 <= z0:
            continue  # underground
        inside = sum((overlap(lo, hi, z0, z1) for lo, hi in covered), F(0))
        uncovered = (z1 - z0) - inside
        # The count of layers taking some a priori must not hang on rounding: no layer's
        # uncovered part lies near its threshold.
        assert not F(1, 10**7) < uncovered < F(1, 10**5), (k, float(uncovered))
        if uncovered > F(1, 10**6):
            apriori_layers += 1
        x = profile.column(z0, z1) + xa * uncovered / (e1 - e0)
        f = (z1 - z0) / (e1 - e0)
        smoothed += a * x + (1 - a) * f * xa
        unsmoothed += x
    return {"smoothed": smoothed, "unsmoothed": unsmoothed, "apriori_layers": apriori_layers,
            "bottom": covered[0][0], "top": covered[-1][1]}


# ---------------------------------------------------------------------------------------------
# Altitudes from pressure: the hypsometric equation with WGS84 normal gravity, in 60-digit
# decimals.

PI = D("3.14159265358979323846264338327950288419716939937510582097494459230781640628620899863")
R_GAS, M_AIR, AVOGADRO = D("8.314462618"), D("28.9644e-3"), D("6.02214076e23")


def sine(x):
    term, total, n = x, x, 1
    while abs(term) > D(10) ** -70:
        term = -term * x * x / ((2 * n) * (2 * n + 1))
        total += term
        n += 1
    return total


def gravity(latitude, z):
    """m/s2 at `latitude` (degrees) and `z` (m)."""
    a, b, f = D(6378137), D("6356752.314245"), 1 / D("298.257223563")
    omega, gm = D("7.292115e-5"), D("3.986004418e14")
    s2 = sine(D(latitude) * PI / 180) ** 2
    g0 = D("9.7803253359") * (1 + D("0.00193185265241") * s2) / (1 - D("0.00669437999013") * s2).sqrt()
    m = omega * omega * a * a * b / gm
    return g0 * (1 - 2 / a * (1 + f + m - 2 * f * s2) * z + 3 / (a * a) * z * z)


def pressure_layers(latitude, surface_m, bounds_hpa, temperature):
    """Each layer's lower and upper altitude (m) and the air column in it (molec/cm2), from the
    surface up."""
    out = []
    z = D(surface_m)
    for (one, other), t in zip(bounds_hpa, temperature):
        lower, upper = D(max(one, other)) * 100, D(min(one, other)) * 100  # Pa
        thickness = R_GAS * D(t) / (M_AIR * gravity(latitude, z)) * (lower / upper).ln()
        air = AVOGADRO * (lower - upper) / (M_AIR * gravity(latitude, z + thickness / 2)) * D("1e-4")
        out.append((z, z + thickness, air))
        z += thickness
    return out


# ---------------------------------------------------------------------------------------------
# Files as CDL text.

NAN = float("nan")


class Var:
    def __init__(self, name, dims, units, values):
        self.name, self.dims, self.units = name, dims, units
        self.values = list(np.asarray(values, dtype=float).ravel())


def number(v):
    return "NaN" if math.isnan(v) else repr(float(v))


def cdl(stem, dims, variables):
    lines = [f"netcdf {stem} {{", "dimensions:"]
    lines += [f"\t{d} = {n} ;" for d, n in dims.items()]
    lines.append("variables:")
    for v in variables:
        lines.append(f"\tdouble {v.name}({', '.join(v.dims)}) ;")
        if v.units is not None:
            lines.append(f'\t\t{v.name}:units = "{v.units}" ;')
    lines += ["", "// global attributes:", '\t\t:Conventions = "HARP-1.0" ;', "data:"]
    for v in variables:
        size = 1
        for d in v.dims:
            size *= dims[d]
        assert len(v.values) == size, (stem, v.name, len(v.values), size)
        words = [number(x) for x in v.values]
        rows = [", ".join(words[i:i + 6]) for i in range(0, len(words), 6)]
        lines.append("")
        lines.append(f" {v.name} = " + (",\n    ".join(rows)) + " ;")
    lines.append("}")
    return lines


def place(n, lat=45.5, lon=11.9):
    """The samples' times (days since 2000-01-01), latitudes and longitudes."""
    if not isinstance(lat, list):
        lat = [lat] * n
    return [Var("datetime", ["time"], "days since 2000-01-01", [7305.3 + 0.01 * i for i in range(n)]),
            Var("latitude", ["time"], "degree_north", lat),
            Var("longitude", ["time"], "degree_east", [lon] * n)]


def sig(values, digits=6):
    return [float(f"{v:.{digits}g}") for v in np.asarray(values, dtype=float).ravel()]


def truth(z):
    """The correlative's ozone, molec/cm3: a peak at 21 km, narrower than the a priori's, over a
    tropospheric floor."""
    z = np.asarray(z, dtype=float)
    return 6.8e12 * np.exp(-((z - 21.0) / 6.0) ** 2) + 4e11 * np.exp(-z / 5.0)


def du_column(lo, hi):
    """The truth's column between lo and hi (km) in DU, roughly (midpoint rule), as a file holds it."""
    return truth((lo + hi) / 2) * (hi - lo) * 1e5 / 2.6867e16


cases = []  # (name, file, tolerances, outcome, samples, cdl lines)


def add(name, stem, dims, variables, profiles=None, refused=None, tol=("1e-12", "1e-12", "1e-12")):
    """`profiles`: each sample's Layers or Levels as the rules read the file; `refused`: the
    fragments of the one-line message."""
    samples, dropped = [], 0
    if profiles is not None:
        for index, profile in enumerate(profiles):
            results = [expected(r, profile) for r in RECORDS]
            if results[0] is None:
                dropped += 1
            else:
                samples.append((index, results))
    cases.append({"name": name, "file": stem + ".nc", "tol": tol, "samples": samples, "dropped": dropped,
                  "refused": refused, "cdl": cdl(stem, dims, variables)})
    return samples


def bounds_of(edges):
    return [(edges[i], edges[i + 1]) for i in range(len(edges) - 1)]


def number_density_layers(bounds, density):
    """Layers of O3_number_density on altitude_bounds: HARP's partial column n |hi - lo| in cm."""
    return Layers([(F(lo), F(hi), F(n) * abs(F(hi) - F(lo)) * 100000)
                   for (lo, hi), n in zip(bounds, density) if finite(lo, hi, n) and lo != hi])


def column_layers(bounds, columns, unit=F(1)):
    return Layers([(F(lo), F(hi), F(c) * unit) for (lo, hi), c in zip(bounds, columns) if finite(lo, hi, c) and lo != hi])


# The control: a complete profile on 1.25 km layers, 0 to 61.25 km, crossing the kernel's edges
# and reaching above its top.
edges = [1.25 * i for i in range(50)]
b = bounds_of(edges)
n = sig(truth([(lo + hi) / 2 for lo, hi in b]))
add("complete profile on altitude bounds", "control", {"time": 1, "vertical": len(b), "independent_2": 2},
    place(1) + [Var("altitude_bounds", ["vertical", "independent_2"], "km", b),
                Var("O3_number_density", ["time", "vertical"], "molec/cm3", n)],
    [number_density_layers(b, n)])

# One layer without a value, 20 to 21 km, on the kernel's own 1 km layers.
b = bounds_of([float(k) for k in range(61)])
n = sig(truth([k + 0.5 for k in range(60)]))
n[20] = NAN
add("NaN layer at 20-21 km", "nan_layer_20", {"time": 1, "vertical": 60, "independent_2": 2},
    place(1) + [Var("altitude_bounds", ["vertical", "independent_2"], "km", b),
                Var("O3_number_density", ["time", "vertical"], "molec/cm3", n)],
    [number_density_layers(b, n)])

# One layer without a value above 40 km, 42.5 to 44.5 km (half of kernel layers 42 and 44, all of
# 43), in a file from the top down whose layers give their upper bound first.
edges = [0.0] + [0.5 + 2.0 * i for i in range(30)] + [60.0]
b = bounds_of(edges)
n = sig(truth([(lo + hi) / 2 for lo, hi in b]))
n[b.index((42.5, 44.5))] = NAN
top_down = [(hi, lo) for lo, hi in reversed(b)]
add("NaN layer at 42.5-44.5 km, top down", "nan_layer_above_40", {"time": 1, "vertical": len(b), "independent_2": 2},
    place(1) + [Var("altitude_bounds", ["vertical", "independent_2"], "km", top_down),
                Var("O3_number_density", ["time", "vertical"], "molec/cm3", list(reversed(n)))],
    [number_density_layers(top_down, list(reversed(n)))])

# A sample without any value beside one with values: the first is dropped, the second keeps its
# place in the file (index 1).
edges = [2.0 * i for i in range(31)]
b = bounds_of(edges)
n = sig(1.1 * truth([(lo + hi) / 2 for lo, hi in b]))
add("all-NaN sample beside a valid one", "all_nan_beside_valid", {"time": 2, "vertical": len(b), "independent_2": 2},
    place(2) + [Var("altitude_bounds", ["vertical", "independent_2"], "km", b),
                Var("O3_number_density", ["time", "vertical"], "molec/cm3", [NAN] * len(b) + n)],
    [number_density_layers(b, [NAN] * len(b)), number_density_layers(b, n)])

# A limb sounder from 16 to 50 km: densities at levels 1 km apart, and the same profile as
# layers between them, each holding the layer's mean density (the exact integral of the linear
# density over it, divided by its thickness). Both must give the same columns exactly: the
# levels' densities are even integers, so that the means are doubles.
levels = [float(z) for z in range(16, 51)]
n = [2e6 * round(v / 2e6) for v in truth(levels)]
limb_levels = add("limb profile from 16 km, levels", "limb_levels", {"time": 1, "vertical": len(levels)},
                  place(1) + [Var("altitude", ["time", "vertical"], "km", levels),
                              Var("O3_number_density", ["time", "vertical"], "molec/cm3", n)],
                  [Levels(levels, n)])
b = bounds_of(levels)
means = [(n[i] + n[i + 1]) / 2 for i in range(len(b))]
assert all(F(m) == (F(n[i]) + F(n[i + 1])) / 2 for i, m in enumerate(means))
limb_layers = add("limb profile from 16 km, layers", "limb_layers", {"time": 1, "vertical": len(b), "independent_2": 2},
                  place(1) + [Var("altitude_bounds", ["time", "vertical", "independent_2"], "km", b),
                              Var("O3_number_density", ["time", "vertical"], "molec/cm3", means)],
                  [number_density_layers(b, means)])
assert limb_levels == limb_layers

# Level profiles that cover nothing: every density missing, and every other one (no two
# consecutive levels with values). Both dropped.
levels = [float(z) for z in range(0, 61, 2)]
n = sig(truth(levels))
alternate = [v if i % 2 == 0 else NAN for i, v in enumerate(n)]
add("all-NaN level profiles", "all_nan_levels", {"time": 2, "vertical": len(levels)},
    place(2) + [Var("altitude", ["vertical"], "km", levels),
                Var("O3_number_density", ["time", "vertical"], "molec/cm3", [NAN] * len(levels) + alternate)],
    [Levels(levels, [NAN] * len(levels)), Levels(levels, alternate)])

# Levels from 0.5 to 58 km with the density at 24 km missing: 22 to 26 km, below 0.5 km and
# above 58 km take the a priori.
levels = [0.5, 1.5, 2.5] + [float(z) for z in range(4, 59, 2)]
n = sig(truth(levels))
n[levels.index(24.0)] = NAN
add("level profile with one NaN density", "level_nan_density", {"time": 1, "vertical": len(levels)},
    place(1) + [Var("altitude", ["vertical"], "km", levels),
                Var("O3_number_density", ["time", "vertical"], "molec/cm3", n)],
    [Levels(levels, n)])

# A model whose ground, 0.85 km, lies above the station's: below it the a priori.
edges = [0.85 + 1.7 * i for i in range(36)]
b = bounds_of(edges)
n = sig(truth([(lo + hi) / 2 for lo, hi in b]))
add("model ground above the station's", "model_ground_above", {"time": 1, "vertical": len(b), "independent_2": 2},
    place(1) + [Var("altitude_bounds", ["vertical", "independent_2"], "km", b),
                Var("O3_number_density", ["time", "vertical"], "molec/cm3", n)],
    [number_density_layers(b, n)])

# Partial columns on altitude bounds, in molec/cm2 (1.5 km layers to 63 km, two samples) and in
# DU (2.5 km layers to 60 km).
edges = [1.5 * i for i in range(43)]
b = bounds_of(edges)
c = [sig(du_column(np.array([lo for lo, _ in b]), np.array([hi for _, hi in b])) * 2.6867e16 * s) for s in (1.0, 0.9)]
add("partial columns in molec/cm2 on altitude bounds", "columns_molec", {"time": 2, "vertical": len(b), "independent_2": 2},
    place(2) + [Var("altitude_bounds", ["vertical", "independent_2"], "km", b),
                Var("O3_column_number_density", ["time", "vertical"], "molec/cm2", c[0] + c[1])],
    [column_layers(b, c[0]), column_layers(b, c[1])])
edges = [2.5 * i for i in range(25)]
b = bounds_of(edges)
c = sig(du_column(np.array([lo for lo, _ in b]), np.array([hi for _, hi in b])))
add("partial columns in DU on altitude bounds", "columns_du", {"time": 1, "vertical": len(b), "independent_2": 2},
    place(1) + [Var("altitude_bounds", ["vertical", "independent_2"], "km", b),
                Var("O3_column_number_density", ["time", "vertical"], "DU", c)],
    [column_layers(b, c, DOBSON)])

# A model on pressure bounds with temperature: 40 layers from the surface to 1 hPa, some 48 km.
layers = 40


def model_pressures(surface_hpa):
    half = [float(f"{surface_hpa * (1.0 / surface_hpa) ** (j / layers):.8g}") for j in range(layers + 1)]
    return [(half[k], half[k + 1]) for k in range(layers)]


def model_temperature(bounds):
    s = np.array([math.log(bounds[0][0] / math.sqrt(lo * hi)) for lo, hi in bounds]) / math.log(bounds[0][0])
    return [round(v, 2) for v in 288.0 - 190.0 * s + 170.0 * s * s]


def model_vmr(bounds, scale):
    """ppmv: a peak of some 8 ppmv near 10 hPa."""
    return sig([scale * 8.0 * math.exp(-math.log(math.sqrt(lo * hi) / 10.0) ** 2 / 2.0) for lo, hi in bounds])


def decimal_layers(layers_m, columns):
    """Layers from altitudes in m (decimals) and columns (Fractions), exactly."""
    return Layers([(F(lo) / 1000, F(hi) / 1000, c) for (lo, hi, _), c in zip(layers_m, columns)])


# Partial columns as given, placed at the bounds' altitudes from a surface 300 m up (the
# station's ground): their sum on the record of that ground is the file's sum, and the a priori
# above 1 hPa. The library takes the logarithms and gravity in doubles and adds up 40 layers of
# them, so its altitudes differ from these decimals by rounding alone, some 1e-14 km (7e-15 km and
# 4e-16 of the smoothed column where it reads the layout with pressure at levels below by the
# same rules); another order of the same arithmetic (a difference of logarithms for the
# logarithm of a ratio) loses a few more digits. The tolerances, 1e-12 of the columns and 1e-11
# km, leave a hundredfold room for that and still tell gravity taken half a kilometre off (at a
# layer's middle instead of its bottom: 1e-4 of the smoothed column, 8 m at the top).
b = model_pressures(977.0)
t = model_temperature(b)
geometry = pressure_layers(45.5, 300.0, b, t)
c = sig([8.0e-6 * math.exp(-math.log(math.sqrt(lo * hi) / 10.0) ** 2 / 2.0) * float(air) for (lo, hi), (_, _, air) in
         zip(b, geometry)])
samples = add("partial columns on pressure bounds with temperature", "columns_pressure",
              {"time": 1, "vertical": layers, "independent_2": 2},
              place(1) + [Var("pressure", ["time", "vertical"], "hPa", sig([math.sqrt(lo * hi) for lo, hi in b], 8)),
                          Var("pressure_bounds", ["time", "vertical", "independent_2"], "hPa", b),
                          Var("temperature", ["time", "vertical"], "K", t),
                          Var("surface_altitude", ["time"], "m", [300.0]),
                          Var("O3_column_number_density", ["time", "vertical"], "molec/cm2", c)],
              [decimal_layers(geometry, [F(v) for v in c])], tol=("1e-12", "1e-12", "1e-11"))
top = F(geometry[-1][1]) / 1000
above = sum((F(APRIORI[k]) * overlap(top, F(EDGES[k + 1]), F(EDGES[k]), F(EDGES[k + 1])) for k in range(N)), F(0))
# (To 1e-15: the ground is the double nearest 0.3 km, the surface 300 m exactly.)
assert abs(samples[0][1][0]["unsmoothed"] / (sum(F(v) for v in c) + above) - 1) < F(1, 10**15)

# A volume mixing ratio on pressure bounds with temperature and no pressure at levels, from sea
# level (no surface altitude), at two latitudes: each layer's ozone is the ratio times its air
# column, with gravity at its middle. The tolerances as for the columns above.
lats = [45.5, 78.9]
b = model_pressures(1013.25)
t = model_temperature(b)
vmr = [model_vmr(b, 1.0), model_vmr(b, 0.8)]
profiles = []
for lat, v in zip(lats, vmr):
    geometry = pressure_layers(lat, 0.0, b, t)
    profiles.append(decimal_layers(geometry, [F(x) * F(1, 10**6) * F(air) for x, (_, _, air) in zip(v, geometry)]))
add("vmr on pressure bounds with temperature, no level pressure", "vmr_pressure_bounds",
    {"time": 2, "vertical": layers, "independent_2": 2},
    place(2, lats) + [Var("pressure_bounds", ["time", "vertical", "independent_2"], "hPa", b + b),
                      Var("temperature", ["time", "vertical"], "K", t + t),
                      Var("O3_volume_mixing_ratio", ["time", "vertical"], "ppmv", vmr[0] + vmr[1])],
    profiles, tol=("1e-12", "1e-12", "1e-11"))
# The same with the pressure at levels too, which changes nothing.
level_pressure = sig([math.sqrt(lo * hi) for lo, hi in b], 8)
add("vmr on pressure bounds with temperature and level pressure", "vmr_pressure_levels",
    {"time": 2, "vertical": layers, "independent_2": 2},
    place(2, lats) + [Var("pressure", ["time", "vertical"], "hPa", level_pressure + level_pressure),
                      Var("pressure_bounds", ["time", "vertical", "independent_2"], "hPa", b + b),
                      Var("temperature", ["time", "vertical"], "K", t + t),
                      Var("O3_volume_mixing_ratio", ["time", "vertical"], "ppmv", vmr[0] + vmr[1])],
    profiles, tol=("1e-12", "1e-12", "1e-11"))

# The station's own a priori on the kernel's layers: smoothed = unsmoothed = sum f xa, on the
# record at sea level sum xa.
b = bounds_of(EDGES)
samples = add("correlative equal to the station's a priori", "apriori_itself",
              {"time": 1, "vertical": N, "independent_2": 2},
              place(1) + [Var("altitude_bounds", ["vertical", "independent_2"], "km", b),
                          Var("O3_column_number_density", ["time", "vertical"], "molec/cm2", APRIORI)],
              [column_layers(b, APRIORI)])
for r, result in zip(RECORDS, samples[0][1]):
    at_ground = sum(F(APRIORI[k]) * overlap(F(r.ground), F(k + 1), F(k), F(k + 1)) for k in range(N))
    assert result["smoothed"] == result["unsmoothed"] == at_ground
assert samples[0][1][1]["smoothed"] == sum(F(v) for v in APRIORI)

# Refused in one line: pressures in hPa labelled Pa (a surface pressure of 10 hPa), and a mixing
# ratio without a unit.
levels = [1013.25 * (0.1 / 1013.25) ** ((k + 0.5) / 40) for k in range(40)]
p = sig(levels, 8)
add("pressures in hPa labelled Pa", "hpa_as_pa", {"time": 1, "vertical": 40},
    place(1) + [Var("pressure", ["time", "vertical"], "Pa", p),
                Var("surface_pressure", ["time"], "Pa", [1013.25]),
                Var("temperature", ["time", "vertical"], "K", [250.0] * 40),
                Var("O3_volume_mixing_ratio", ["time", "vertical"], "ppmv",
                    sig([8.0 * math.exp(-math.log(x / 10.0) ** 2 / 2.0) for x in p]))],
    refused=["hpa_as_pa.nc", "pressure", "Pa"])
b = model_pressures(1013.25)
add("mixing ratio without units", "vmr_without_units", {"time": 1, "vertical": layers, "independent_2": 2},
    place(1) + [Var("pressure", ["time", "vertical"], "hPa", sig([math.sqrt(lo * hi) for lo, hi in b], 8)),
                Var("pressure_bounds", ["time", "vertical", "independent_2"], "hPa", b),
                Var("temperature", ["time", "vertical"], "K", model_temperature(b)),
                Var("O3_volume_mixing_ratio", ["time", "vertical"], None, [x * 1e-6 for x in model_vmr(b, 1.0)])],
    refused=["vmr_without_units.nc", "O3_volume_mixing_ratio", "unit"])

# ---------------------------------------------------------------------------------------------


def exact(v):
    """The double nearest to v, in 17 significant digits: read back, it is that double again."""
    return f"{float(v):.17g}"


header = """\
# Correlative files in HARP's conventions and what o3avk-compare makes of each of their samples on
# two station records, worked out in exact rational arithmetic (altitudes from pressure in 60-digit
# decimals) by tests/support/comparison_reference.py, which wrote this file: run it to write it
# again, never edit it by hand. Read by tests/compare/layouts_test.cpp.
# Lines whose fields are separated by " | ":
#   record | name | ground (km) | the 61 layer edges (km) | the 60 kernel values |
#     the 60 a priori partial columns (molec/cm2)
#   case | name | file | relative tolerance of the smoothed column | of the unsmoothed column |
#     tolerance of the bottom and top altitudes (km)
# and after each case either
#   samples | samples read | samples dropped for covering nothing
#   sample | its index in the file | record | smoothed (molec/cm2) | unsmoothed (molec/cm2) |
#     kernel layers taking some a priori | bottom (km) | top (km)
# (a sample line for each sample read and record), or
#   refused | fragments the one-line message holds, separated by " | "
# and then the file as CDL text (what `ncgen` makes a netCDF file of), from a line "cdl" to a line
# "end". Numbers are doubles in 17 significant digits or fewer, which read back give that double.
"""

out = [header.rstrip("\n")]
for r in RECORDS:
    out.append(" | ".join(["record", r.name, repr(r.ground), " ".join(repr(e) for e in EDGES),
                           " ".join(repr(a) for a in KERNEL), " ".join(repr(x) for x in APRIORI)]))
for case in cases:
    out.append("")
    out.append(" | ".join(["case", case["name"], case["file"], *case["tol"]]))
    if case["refused"] is not None:
        out.append(" | ".join(["refused", *case["refused"]]))
    else:
        out.append(f"samples | {len(case['samples'])} | {case['dropped']}")
        for index, results in case["samples"]:
            for r, e in zip(RECORDS, results):
                out.append(" | ".join(["sample", str(index), r.name, exact(e["smoothed"]), exact(e["unsmoothed"]),
                                       str(e["apriori_layers"]), exact(e["bottom"]), exact(e["top"])]))
    out.append("cdl")
    out += case["cdl"]
    out.append("end")
text = "\n".join(out) + "\n"

fixture = Path(__file__).resolve().parent.parent / "fixtures" / "comparison_layouts.txt"
if sys.argv[1:] == ["--check"]:
    if not fixture.is_file() or fixture.read_text() != text:
        print(f"comparison_reference.py: {fixture} is not what the script writes now: run "
              "tests/support/comparison_reference.py", file=sys.stderr)
        sys.exit(1)
    sys.exit(0)
if sys.argv[1:]:
    sys.exit("usage: comparison_reference.py [--check]")
fixture.write_text(text)
print(f"wrote {fixture}")
