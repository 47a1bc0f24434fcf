#!/usr/bin/env python3
"""Worked-out values for the spline tests (numeric_test.cpp): the cubic spline whose end slopes
are the secant slopes of its end intervals, in exact rational arithmetic. The second derivatives
M solve the clamped-spline system, and S(x) = A y_lo + B y_hi + ((A^3 - A) M_lo + (B^3 - B) M_hi) h^2 / 6.
Run it to print the values the tests pin."""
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

def case(name, x, y, ts):
    x = [F(v) for v in x]; y = [F(v) for v in y]
    M = second_derivatives(x, y)
    for t in ts:
        print(f"{name} at {t}: {float(value(x, y, M, F(t))):.17g}")

months = [15, 46, 74, 105, 135, 166, 196, 227, 258, 288, 319, 349]
season = ["0.31", "0.47", "1.02", "1.13", "0.98", "0.77", "0.61", "0.59", "0.64", "0.7", "0.81", "0.33"]
case("12 nodes", months, season, ["20", "60.5", "181", "300.25", "340"])
wl = [440, 475, 510, 545, 580]
case("5 nodes", wl, ["0.2", "0.9", "0.4", "1.3", "0.1"], ["450", "494", "530.5", "570"])
keep = [0, 1, 2, 3, 4, 7, 8, 9, 10, 11]  # June and July without data
case("10 of 12 nodes", [months[i] for i in keep], [season[i] for i in keep], ["150", "181", "210", "300.25"])
