#!/usr/bin/env python3
"""Worked-out values for the spline tests (tests/numeric/spline_test.cpp): the cubic spline whose end
slopes are the secant slopes of its end intervals, in exact rational arithmetic. The second
derivatives M solve the clamped-spline system, and S(x) = A y_lo + B y_hi + ((A^3 - A) M_lo +
(B^3 - B) M_hi) h^2 / 6. Also whole records of the evaluation (tests/evaluate/rules_test.cpp).

Writes the cases, inputs and expected values, to tests/fixtures/spline_values.txt and
tests/fixtures/exact_records.txt, which the tests read; with --check it writes nothing and exits
non-zero, naming the file, where a committed file is not what it would write now. Only the
standard library."""
import sys
from pathlib import Path
from fractions import Fraction as F

def second_derivatives(x, y):
    n = len(x)
    h = [x[i + 1] - x[i] for i in range(n - 1)]
    d = [(y[i + 1] - y[i]) / h[i] for i in range(n - 1)]
    # rows: a M_{i-1} + b M_i + c M_{i+1} = r
    a = [F(0)] * n; b = [F(0)] * n; c = [F(0)] * n; r = [F(0)] * n
    b[0], c[0], r[0] = 2 * h[0], h[0], 6 * (d[0] - d[0])
    for i in range(1, n - 1):
        a[i], b[i], c[i], r[i] = h[i - 1], 2 * (h[i - 1] + h[i]), h[i], 6 * (d[i] - d[i - 1])
    a[n - 1], b[n - 1], r[n - 1] = h[n - 2], 2 * h[n - 2], 6 * (d[n - 2] - d[n - 2])
    for i in range(1, n):  # Thomas algorithm, exact
        m = a[i] / b[i - 1]
        b[i] -= m * c[i - 1]
        r[i] -= m * r[i - 1]
    M = [F(0)] * n
    M[n - 1] = r[n - 1] / b[n - 1]
    for i in range(n - 2, -1, -1):
        M[i] = (r[i] - c[i] * M[i + 1]) / b[i]
    return M

def value(x, y, M, t):
    k = max(i for i in range(len(x) - 1) if x[i] <= t) if t < x[-1] else len(x) - 2
    h = x[k + 1] - x[k]
    A = (x[k + 1] - t) / h
    B = (t - x[k]) / h
    return A * y[k] + B * y[k + 1] + ((A**3 - A) * M[k] + (B**3 - B) * M[k + 1]) * h * h / 6

def exact(v):
    """The double nearest to v, in 17 significant digits: read back, it is that double again."""
    return f"{float(v):.17g}"


spline_lines = []


def case(name, x, y, ts, keep=None):
    """The spline through the nodes `keep` (all where None) of x and y, at each abscissa of ts."""
    keep = list(range(len(x))) if keep is None else keep
    xs = [F(x[i]) for i in keep]; ys = [F(y[i]) for i in keep]
    M = second_derivatives(xs, ys)
    for t in ts:
        spline_lines.append(" | ".join([name, " ".join(str(v) for v in x), " ".join(y),
                                        " ".join(str(i) for i in keep), t, exact(value(xs, ys, M, F(t)))]))

months = [15, 46, 74, 105, 135, 166, 196, 227, 258, 288, 319, 349]
season = ["0.31", "0.47", "1.02", "1.13", "0.98", "0.77", "0.61", "0.59", "0.64", "0.7", "0.81", "0.33"]
case("12 nodes", months, season, ["20", "60.5", "181", "300.25", "340"])
wl = [440, 475, 510, 545, 580]
case("5 nodes", wl, ["0.2", "0.9", "0.4", "1.3", "0.1"], ["450", "494", "530.5", "570"])
keep = [0, 1, 2, 3, 4, 7, 8, 9, 10, 11]  # June and July without data
case("10 of 12 nodes", months, season, ["150", "181", "210", "300.25"], keep)

# Whole records of the evaluation (tests/evaluate/rules_test.cpp), from site tables whose values are exact
# rationals of (j, a, w, m, c), in exact arithmetic: the seasonal spline over the months that
# hold data, the straight line between the albedo nodes 0 and 1, the straight line between the
# usable column nodes around the column, the spline over the wavelength nodes that hold a value.
# A layer without a value is None. Each case gives a line for each of its layers.
month_digits = [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8]
columns = [125 + 50 * c for c in range(10)]


def avk(j, a, w, m, c):
    return F(1, 5) + F(j, 100) + F(a, 10) + F(w * w, 40) + F(month_digits[m], 50) + F(c, 30) + F(c * c, 700)


def prof(j, a, w, m, c):
    return 10**12 * (1 + F(j, 20) + F(a, 7) + F(w, 9) + F(month_digits[m] * (c + 1), 90) + F(c * c, 150))


def subset_value(x, y, keep, t):
    xs = [F(x[i]) for i in keep]
    ys = [y[i] for i in keep]
    if len(xs) == 1:
        return ys[0]
    if F(t) in xs:
        return ys[xs.index(F(t))]
    return value(xs, ys, second_derivatives(xs, ys), F(t))


record_lines = []


def record(name, day, albedo, column, wavelength, layers, marked=(), invalid=(), cells=()):
    """marked: months of every (a, w, c) without data; invalid: (a, w, c) whose kernel is 999 in
    every month and layer (no value at that albedo node); cells: single cells (j, a, w, m, c)
    without data."""
    inputs = [name, day, albedo, column, wavelength,
              " ".join(str(m) for m in marked) or "-",
              " ".join(",".join(str(i) for i in e) for e in invalid) or "-",
              " ".join(",".join(str(i) for i in e) for e in cells) or "-"]
    day, albedo, column, wavelength = F(day), F(albedo), F(column), F(wavelength)
    # The months around the day, among all twelve: a series with a marked month next to the day
    # has no value on it.
    around = [max(m for m in range(12) if months[m] <= day), min(m for m in range(12) if months[m] >= day)]

    def seasonal(fn, j, a, w, c):
        keep = [m for m in range(12) if m not in marked and (j, a, w, m, c) not in cells]
        if any(m not in keep for m in around):
            return None
        return subset_value(months, [fn(j, a, w, m, c) for m in range(12)], keep, day)

    for j in layers:
        out = {}
        for table, fn in (("avk", avk), ("prof", prof)):
            at_w = {}
            for w in range(5):
                usable = []
                for c in range(10):
                    # Each albedo node's seasonal value, or None where it holds no value; a node
                    # without one counts only where the albedo gives it no weight.
                    node = [None if (a, w, c) in invalid or seasonal(avk, j, a, w, c) is None else
                            (seasonal(fn, j, a, w, c), seasonal(avk, j, a, w, c))
                            for a in (0, 1)]
                    if node[0] and node[1]:
                        v = node[0][0] + albedo * (node[1][0] - node[0][0])
                        kv = node[0][1] + albedo * (node[1][1] - node[0][1])
                    elif node[0] and albedo == 0:
                        v, kv = node[0]
                    elif node[1] and albedo == 1:
                        v, kv = node[1]
                    else:
                        continue
                    if kv < 997:
                        usable.append((F(columns[c]), v))
                if usable and usable[0][0] <= column <= usable[-1][0]:
                    if len(usable) == 1:
                        at_w[w] = usable[0][1]
                    else:
                        k = max(i for i in range(len(usable) - 1) if usable[i][0] <= column) if column < usable[-1][0] else len(usable) - 2
                        (x1, y1), (x2, y2) = usable[k], usable[k + 1]
                        at_w[w] = y1 + (column - x1) * (y2 - y1) / (x2 - x1)
            wl_lo = max(i for i in range(5) if wl[i] <= wavelength)
            wl_hi = min(i for i in range(5) if wl[i] >= wavelength)
            if wl_lo not in at_w or wl_hi not in at_w:
                out[table] = None
            else:
                ws = sorted(at_w)
                out[table] = subset_value(wl, [at_w.get(i, F(0)) for i in range(5)], ws, wavelength)
        fmt = lambda v: "none" if v is None else exact(v)
        record_lines.append(" | ".join(inputs + [str(j), fmt(out["avk"]), fmt(out["prof"])]))


record("off every node", "200.5", "0.3", "333", "494", [0, 17, 42, 59])
record("a marked month", "200.5", "0.3", "333", "494", [17], marked=(7,))
record("next to a marked month", "200.5", "0.3", "333", "494", [17], marked=(6,))
for albedo in ("0", "0.3", "1"):
    for a in (0, 1):
        record(f"albedo node {a} without a value, albedo {albedo}", "200.5", albedo, "333", "494", [17],
               invalid=((a, 1, 4),))
record("a wavelength node next to 494 nm without the column",
       "200.5", "0.3", "333", "494", [17], invalid=tuple((1, 1, c) for c in range(4, 10)))
record("another wavelength node without the column",
       "200.5", "0.3", "333", "494", [17], invalid=tuple((1, 4, c) for c in range(4, 10)))
record("the column on the only usable node", "200.5", "0.3", "325", "494", [17],
       invalid=tuple((1, w, c) for w in range(5) for c in range(10) if c != 4))
# Single cells without data (a kernel value of 997 or more in the tables): each stage treats the
# cell as it treats a marked node, for its layer alone; the layer beside it keeps its value.
record("a marked cell away from the day", "200.5", "0.3", "333", "494", [17, 18], cells=((17, 0, 1, 8, 4),))
record("a marked cell next to the day", "200.5", "0.3", "333", "494", [17, 18], cells=((17, 0, 1, 6, 4),))
record("a marked cell next to the day, albedo 1", "200.5", "1", "333", "494", [17], cells=((17, 0, 1, 6, 4),))
record("marked cells of the column at a wavelength node next to 494 nm", "200.5", "0.3", "333", "494", [17, 18],
       cells=tuple((17, a, 1, 7, c) for a in (0, 1) for c in range(10)))
record("marked cells of the column at another wavelength node", "200.5", "0.3", "333", "494", [17],
       cells=tuple((17, a, 4, 7, c) for a in (0, 1) for c in range(10)))


spline_header = """\
# The cubic spline whose end slopes are the secant slopes of its end intervals, worked out in exact
# rational arithmetic by tests/support/spline_reference.py, which wrote this file: run it to write
# it again, never edit it by hand. Read by tests/numeric/spline_test.cpp.
# One case a line, its fields separated by " | ":
#   name | the abscissae of the nodes | their values | the nodes that hold data (indices from 0) |
#   where the spline is taken | the value there
# The nodes and values are decimals, taken exactly by the script and as the nearest double by the
# test; the value is the double nearest to the exact answer in 17 significant digits, which read
# back give that double again.
"""

record_header = """\
# Whole records of the evaluation on site tables whose values are exact rationals of (j, a, w, m, c)
# (the kernel 1/5 + j/100 + a/10 + w^2/40 + d_m/50 + c/30 + c^2/700 and the number density
# 10^12 (1 + j/20 + a/7 + w/9 + d_m (c + 1)/90 + c^2/150), d_m the m-th digit of 314159265358),
# worked out in exact rational arithmetic by tests/support/spline_reference.py, which wrote this
# file: run it to write it again, never edit it by hand. Read by tests/evaluate/rules_test.cpp.
# One layer of a record a line, its fields separated by " | ":
#   name | day | fixed albedo | column (DU) | wavelength (nm) |
#   the months marked at every (a, w, c) (or -) |
#   the (a,w,c) whose kernel is 999 in every month and layer (or -) |
#   the single cells (j,a,w,m,c) without data (or -) |
#   layer | kernel | number density
# The inputs are decimals, taken exactly; a value is the double nearest to the exact answer in 17
# significant digits, which read back give that double again, or "none" where the layer holds no
# value.
"""

fixtures = Path(__file__).resolve().parent.parent / "fixtures"
outputs = {
    fixtures / "spline_values.txt": spline_header + "".join(line + "\n" for line in spline_lines),
    fixtures / "exact_records.txt": record_header + "".join(line + "\n" for line in record_lines),
}
if sys.argv[1:] == ["--check"]:
    stale = [path for path, text in outputs.items() if not path.is_file() or path.read_text() != text]
    for path in stale:
        print(f"spline_reference.py: {path} is not what the script writes now: run tests/support/spline_reference.py",
              file=sys.stderr)
    sys.exit(1 if stale else 0)
if sys.argv[1:]:
    sys.exit("usage: spline_reference.py [--check]")
for path, text in outputs.items():
    path.write_text(text)
    print(f"wrote {path}")
