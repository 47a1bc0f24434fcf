#!/usr/bin/env python3
"""Where a zenith-sky twilight measurement looks, worked out on its own: the scattering altitude
table the tool reads (src/airmass/scattering_table.hpp) and the worked air masses its tests pin
(tests/fixtures/airmass_points.txt, airmass_masses.txt).

The scattering altitude h_s(theta, wavelength). Single scattering of sunlight into the zenith above
a station at sea level, on straight rays in a spherical atmosphere (R = 6371.0088 km): light from
the sun at zenith angle theta reaches the scattering point at altitude h along a straight ray,
is scattered into the zenith with the phase function of the scattering angle theta, and comes
down vertically. The atmosphere: the air number density of the tool's own 61 levels (0 ... 60 km,
geometric in between, exponential above with the scale of its top two levels) scattering as
Rayleigh's formula of Bodhaine et al. (1999, their eq. 29) gives it; ozone absorbing with the
a priori profile of the tests' frozen mid-latitude records (tests/fixtures/mid_latitude_prof.dat,
300 DU, its volume mixing ratio over the same air density) and the cross sections of the IUP
Bremen laboratory set at 233 K (Serdyuchenko et al. 2014, Chappuis band, 10 nm means); a little
tropospheric aerosol: optical depth 0.1 at 500 nm, Angstrom exponent 1.3, exponential with a 2 km
scale height, single-scattering albedo 0.95, Henyey-Greenstein phase function of asymmetry 0.7.
Each scattering altitude contributes to the zenith radiance its scattering coefficient times
the phase function times the transmission along the whole path (none where the straight ray
meets the ground). The ozone the measurement sees is that of each path, weighted by its
contribution: per 0.1 km of altitude the weight of the ozone there, and its mean distance from the
station along the ground. Its kernel-weighted centre is that mean distance; the 1 km layers'
weights are what a layer's kernel times its a priori times its thickness (A x_a dz) is in this
model. h_s is the altitude at which the tool's straight-ray geometry (below) puts the centre of
those layer weights where the model puts it, found by bisection on 0 ... 80 km, rounded to 0.01 km.
With the scattering altitude above most of the ozone (theta beyond 94 degrees) the geometry's
centre moves in steps, as a layer passes the ray's tangent altitude, and h_s is such a step.

The straight-ray geometry the tool uses: p = (R + h_s) sin(theta); layer z (its mid-point) at the
central angle theta - asin(p / (R + z)) from the station for z >= h_s; for z < h_s with theta > 90
and R + z > p the ray's tangent point, theta - 90 degrees; otherwise the station itself; the
point along the sun's azimuth A. The worked points here come from vectors instead: the station's
unit vector, the sun's direction in its local frame, the straight ray from the scattering point
intersected with the sphere of radius R + z (or its point nearest the centre), the point's
latitude and longitude read off its vector, the central angle as the angle between the vectors.
Footprints are built here with the destination formula and the bearing where the track arrives,
where the tool offsets vectors.

Writes src/airmass/scattering_table.hpp, tests/fixtures/airmass_points.txt and airmass_masses.txt;
with --check it
writes nothing and exits non-zero, naming the file, where a committed file is not what it would
write now. Needs numpy."""
import math
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent.parent
R = 6371.0088  # km, the earth's mean radius, as the tool's light paths take it

# ---------------------------------------------------------------------------------------------
# The atmosphere.

# The air number density at 0, 1, ..., 60 km (molec/cm3), as the tool holds it (README, "Units,
# maps and the calendar").
AIR = np.array([
    2.548e19, 2.313e19, 2.094e19, 1.891e19, 1.704e19, 1.532e19, 1.373e19, 1.228e19, 1.094e19, 9.719e18,
    8.602e18, 7.589e18, 6.489e18, 5.546e18, 4.739e18, 4.05e18, 3.462e18, 2.96e18, 2.53e18, 2.163e18,
    1.849e18, 1.575e18, 1.342e18, 1.144e18, 9.765e17, 8.337e17, 7.2582e17, 6.1794e17, 5.278e17, 4.554e17,
    3.83e17, 3.3076e17, 2.7852e17, 2.3714e17, 2.0662e17, 1.761e17, 1.5518e17, 1.3426e17, 1.1566e17, 9.938e16,
    8.31e16, 7.3072e16, 6.3044e16, 5.4604e16, 4.7752e16, 4.09e16, 3.622e16, 3.154e16, 2.7632e16, 2.4496e16,
    2.136e16, 1.945e16, 1.754e16, 1.563e16, 1.372e16, 1.181e16, 1.07332e16, 9.6564e15, 8.5796e15, 7.5028e15,
    6.426e15])
LAYERS = 60
MID_AIR = np.sqrt(AIR[:-1] * AIR[1:])  # at the layers' mid-points, as the tool divides by it


def fixture_record(name, index):
    """Record `index` of a frozen output of the tool: year, day, column and its 60 layers."""
    lines = (ROOT / "tests" / "fixtures" / name).read_text(encoding="latin-1").splitlines()[5:]
    fields = lines[index].split()
    return float(fields[2]), np.array([float(v) for v in fields[3:3 + LAYERS]])


APRIORI_COLUMN, APRIORI_VMR = fixture_record("mid_latitude_prof.dat", 0)
APRIORI = APRIORI_VMR * MID_AIR  # molec/cm3, the first record: 300 DU on day 15.5 at 45.5 N

DZ = 0.1  # km, the model's altitude bins
Z_TOP = 100.0
ZF = np.arange(0.0, Z_TOP, DZ) + DZ / 2


def air_at(z):
    scale = -1.0 / math.log(AIR[60] / AIR[59])
    inside = np.exp(np.interp(z, np.arange(61.0), np.log(AIR)))
    return np.where(z <= 60.0, inside, AIR[60] * np.exp(-(z - 60.0) / scale))


N_AIR = air_at(ZF)
N_O3 = np.where(ZF < LAYERS, APRIORI[np.minimum(ZF.astype(int), LAYERS - 1)], 0.0)


def rayleigh(nm):
    """Rayleigh's cross section of air, cm2 (Bodhaine et al. 1999, eq. 29)."""
    l2 = (nm / 1000.0) ** 2
    return (1.0455996 - 341.29061 / l2 - 0.90230850 * l2) / (1 + 0.0027059889 / l2 - 85.968563 * l2) * 1e-28


# Ozone's cross section, cm2, 10 nm means at 233 K (the IUP Bremen set).
OZONE = {440: 1.582e-22, 450: 2.316e-22, 460: 3.669e-22, 470: 4.924e-22, 480: 7.752e-22, 490: 9.016e-22,
         500: 1.48e-21, 510: 1.602e-21, 520: 2.139e-21, 530: 2.755e-21, 540: 3.091e-21, 550: 3.5e-21,
         560: 4.266e-21, 570: 4.672e-21, 580: 4.398e-21}

AEROSOL = dict(depth=0.1, angstrom=1.3, scale=2.0, albedo=0.95, asymmetry=0.7)


def aerosol_extinction(nm, z, depth):
    """Per cm."""
    a = AEROSOL
    return depth * (nm / 500.0) ** -a["angstrom"] / (a["scale"] * 1e5) * np.exp(-z / a["scale"])


# ---------------------------------------------------------------------------------------------
# The single-scattering model.

H_STEP = 0.1
H = np.arange(0.0, 80.0, H_STEP) + H_STEP / 2  # km, the scattering altitudes
T_STEP = 0.1  # km along a ray


def ray_paths(theta):
    """For each scattering altitude: the straight ray's length in each altitude bin, the same
    weighted by the ground distance from the station, and whether the ray meets the ground."""
    th = math.radians(theta)
    length = np.zeros((len(H), len(ZF)))
    distance = np.zeros_like(length)
    blocked = np.zeros(len(H), bool)
    for i, h in enumerate(H):
        rs = R + h
        p = rs * math.sin(th)
        if theta > 90 and p < R:
            blocked[i] = True
            continue
        t_max = -rs * math.cos(th) + math.sqrt((R + Z_TOP) ** 2 - p * p)
        t = np.arange(0.0, t_max, T_STEP) + T_STEP / 2
        x = t * math.sin(th)
        y = rs + t * math.cos(th)
        z = np.hypot(x, y) - R
        inside = z < Z_TOP
        where = np.clip((z[inside] / DZ).astype(int), 0, len(ZF) - 1)
        length[i] = np.bincount(where, weights=np.full(inside.sum(), T_STEP), minlength=len(ZF))
        distance[i] = np.bincount(where, weights=T_STEP * R * np.arctan2(x, y)[inside], minlength=len(ZF))
    return length, distance, blocked


def model_centre(theta, nm, paths, depth=AEROSOL["depth"]):
    """The model's kernel-weighted centre (km from the station) and its 1 km layers' weights."""
    length, distance, blocked = paths
    o3 = np.interp(nm, sorted(OZONE), [OZONE[k] for k in sorted(OZONE)])
    extinction = (N_AIR * rayleigh(nm) + N_O3 * o3 + aerosol_extinction(nm, ZF, depth)) * 1e5  # per km
    to_sun = length @ extinction
    below = np.concatenate([[0.0], np.cumsum(extinction * DZ)])
    down = np.interp(H, np.concatenate([[0.0], ZF + DZ / 2]), below)
    mu = math.cos(math.radians(theta))
    g = AEROSOL["asymmetry"]
    scattering = (air_at(H) * rayleigh(nm) * 0.75 * (1 + mu * mu) +
                  AEROSOL["albedo"] * aerosol_extinction(nm, H, depth) * (1 - g * g) /
                  (1 + g * g - 2 * g * mu) ** 1.5)
    weight = scattering * np.exp(-to_sun - down)
    weight[blocked] = 0.0
    weight /= weight.sum()
    vertical = (ZF[None, :] < H[:, None]) * DZ
    ozone = (weight @ (length + vertical)) * N_O3
    centre = ((weight @ distance) * N_O3).sum() / ozone.sum()
    per_layer = np.array([ozone[int(round(k / DZ)):int(round((k + 1) / DZ))].sum() for k in range(LAYERS)])
    return centre, per_layer


def layer_angles(theta, hs, z):
    """The tool's straight-ray geometry, central angles in radians: for the solve only (the
    worked points come from vectors)."""
    th = math.radians(theta)
    p = (R + hs) * math.sin(th)
    return np.where(z >= hs, th - np.arcsin(np.clip(p / (R + z), -1, 1)),
                    np.where((theta > 90) & (R + z > p), th - math.pi / 2, 0.0))


MIDPOINTS = np.arange(LAYERS) + 0.5


def scattering_altitude(theta, nm, paths, depth=AEROSOL["depth"]):
    centre, w = model_centre(theta, nm, paths, depth)
    def gap(hs):
        return (w * layer_angles(theta, hs, MIDPOINTS) * R).sum() / w.sum() - centre
    lo, hi = 0.0, 80.0
    if gap(lo) < 0 or gap(hi) > 0:
        raise SystemExit(f"no scattering altitude at {theta} degrees, {nm} nm")
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if gap(mid) > 0 else (lo, mid)
    return 0.5 * (lo + hi)


THETAS = list(range(80, 97))           # degrees
WAVELENGTHS = list(range(440, 581, 20))  # nm
PATHS = {theta: ray_paths(theta) for theta in THETAS}
TABLE = [[round(scattering_altitude(theta, nm, PATHS[theta]), 2) for theta in THETAS] for nm in WAVELENGTHS]


def table_altitude(theta, nm):
    """The tool's reading of the table: linear in both, constant beyond the nodes."""
    th = min(max(theta, THETAS[0]), THETAS[-1])
    wl = min(max(nm, WAVELENGTHS[0]), WAVELENGTHS[-1])
    per_wavelength = [np.interp(th, THETAS, row) for row in TABLE]
    return float(np.interp(wl, WAVELENGTHS, per_wavelength))


# ---------------------------------------------------------------------------------------------
# The generated table.

def table_source():
    out = ["#pragma once",
           "// Generated by tests/support/airmass_reference.py, which works it out from a single-scattering",
           "// model of the zenith sky (its docstring says which): run it to write this file again, never",
           "// edit it by hand. The altitude in km above sea level at which sunlight is scattered into the",
           "// zenith, as the straight-ray geometry of airmass.hpp takes it, at each solar zenith angle and",
           "// wavelength node.",
           "",
           "#include <array>",
           "",
           "namespace o3avk::airmass {",
           "",
           "// clang-format off",
           f"inline constexpr std::array<double, {len(THETAS)}> table_zenith_angles = {{"
           + ", ".join(f"{t}.0" for t in THETAS) + "};",
           f"inline constexpr std::array<double, {len(WAVELENGTHS)}> table_wavelengths = {{"
           + ", ".join(f"{w}.0" for w in WAVELENGTHS) + "};",
           f"// km, a row per wavelength node, a column per zenith angle",
           f"inline constexpr std::array<std::array<double, {len(THETAS)}>, {len(WAVELENGTHS)}> table_altitudes = {{{{"]
    for nm, row in zip(WAVELENGTHS, TABLE):
        out.append("    {" + ", ".join(f"{v:.2f}" for v in row) + "},  // " + f"{nm} nm")
    out += ["}};", "// clang-format on", "", "}  // namespace o3avk::airmass", ""]
    return "\n".join(out)


# ---------------------------------------------------------------------------------------------
# Worked points, by vectors.

def unit(lat, lon):
    la, lo = math.radians(lat), math.radians(lon)
    return np.array([math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la)])


def frame(lat, lon):
    """The station's up, north and east unit vectors."""
    la, lo = math.radians(lat), math.radians(lon)
    up = unit(lat, lon)
    east = np.array([-math.sin(lo), math.cos(lo), 0.0])
    north = np.array([-math.sin(la) * math.cos(lo), -math.sin(la) * math.sin(lo), math.cos(la)])
    return up, north, east


def lat_lon(v):
    v = v / np.linalg.norm(v)
    return math.degrees(math.atan2(v[2], math.hypot(v[0], v[1]))), math.degrees(math.atan2(v[1], v[0]))


def ray_point(lat, lon, theta, azimuth, hs, z):
    """Layer z's point of the ray scattered at hs: a vector from the earth's centre, or None where
    the geometry puts it at the station."""
    up, north, east = frame(lat, lon)
    th, a = math.radians(theta), math.radians(azimuth)
    sun = up * math.cos(th) + (north * math.cos(a) + east * math.sin(a)) * math.sin(th)
    s = (R + hs) * up
    along = s @ sun
    if z >= hs:
        t = -along + math.sqrt(along * along - s @ s + (R + z) ** 2)
        return s + t * sun
    tangent = s - along * sun
    if theta > 90 and R + z > np.linalg.norm(tangent):
        return tangent
    return None


def central_angle(lat, lon, v):
    if v is None:
        return 0.0
    up = unit(lat, lon)
    return math.atan2(np.linalg.norm(np.cross(up, v)), up @ v)


def destination(lat, lon, bearing, angle):
    """The great-circle destination: from (lat, lon) an angle (radians) along a bearing (deg)."""
    p1, l1, b = math.radians(lat), math.radians(lon), math.radians(bearing)
    p2 = math.asin(math.sin(p1) * math.cos(angle) + math.cos(p1) * math.sin(angle) * math.cos(b))
    l2 = l1 + math.atan2(math.sin(b) * math.sin(angle) * math.cos(p1), math.cos(angle) - math.sin(p1) * math.sin(p2))
    return math.degrees(p2), (math.degrees(l2) + 540.0) % 360.0 - 180.0


def bearing(lat1, lon1, lat2, lon2):
    p1, p2, dl = math.radians(lat1), math.radians(lat2), math.radians(lon2 - lon1)
    return math.degrees(math.atan2(math.sin(dl) * math.cos(p2),
                                   math.cos(p1) * math.sin(p2) - math.sin(p1) * math.cos(p2) * math.cos(dl)))


def exact(v):
    return f"{v:.17g}"


# The sun at a zenith angle on a day of fixed declination, in the morning and in the evening: its
# azimuth by the spherical triangle of pole, zenith and sun.
def twilight_azimuths(lat, declination, theta):
    p, d, t = math.radians(lat), math.radians(declination), math.radians(theta)
    hour = math.acos((math.cos(t) - math.sin(p) * math.sin(d)) / (math.cos(p) * math.cos(d)))
    out = []
    for h in (-hour, hour):  # sunrise side, sunset side
        a = math.atan2(-math.cos(d) * math.sin(h), math.sin(d) * math.cos(p) - math.cos(d) * math.sin(p) * math.cos(h))
        out.append(math.degrees(a) % 360.0)
    return out


SITES = [("45.5 N", 45.5, 7.25, -12.0), ("78.9 N", 78.9, 11.9, 6.0)]  # name, lat, lon, declination
POINT_LAYERS = [0.5, 5.5, 12.5, 15.5, 18.5, 20.5, 25.5, 30.5, 40.5, 59.5]
WAVELENGTH = 494.0

points = []
for name, lat, lon, declination in SITES:
    for theta in range(88, 95):
        for side, azimuth in zip(("sunrise", "sunset"), twilight_azimuths(lat, declination, theta)):
            azimuth = round(azimuth, 3)
            hs = table_altitude(theta, WAVELENGTH)
            for z in POINT_LAYERS:
                v = ray_point(lat, lon, theta, azimuth, hs, z)
                plat, plon = (lat, lon) if v is None else lat_lon(v)
                points.append(" | ".join([name, side, exact(lat), exact(lon), f"{theta}", exact(azimuth), exact(hs),
                                          exact(z), exact(central_angle(lat, lon, v) * R), exact(plat), exact(plon)]))

# Whole air masses: the weights of a frozen record's kernel and a priori, the centre, the 10-90 %
# range along the track and the sideways sweep of the centre while theta moves by 5 degrees.
KERNELS = {"mid_latitude": (fixture_record("mid_latitude_avk.dat", 0)[1], APRIORI),
           "polar": (fixture_record("polar_avk.dat", 1)[1], fixture_record("polar_prof.dat", 1)[1])}
EDGES = np.arange(LAYERS + 1.0)


def air_mass(lat, lon, theta, azimuth, rate, ground_km, kernel):
    """Centre, length, half-width and corners (km, degrees), or None where the ray meets the ground."""
    avk, apriori = KERNELS[kernel]
    above = np.clip(EDGES[1:] - np.maximum(EDGES[:-1], ground_km), 0.0, None)
    w = np.maximum(avk * apriori * above, 0.0)

    def centre_angle(th):
        hs = max(table_altitude(th, WAVELENGTH), ground_km + 0.5)
        if th > 90 and (R + hs) * math.sin(math.radians(th)) < R:
            return None, hs, None
        angles = np.array([central_angle(lat, lon, ray_point(lat, lon, th, azimuth, hs, z)) for z in MIDPOINTS])
        return (w * angles).sum() / w.sum(), hs, angles

    centre, hs, angles = centre_angle(theta)
    if centre is None:
        return None
    order = np.argsort(angles, kind="stable")
    cumulative = np.cumsum(w[order]) / w.sum()
    near = angles[order][np.argmax(cumulative >= 0.1)]
    far = angles[order][np.argmax(cumulative >= 0.9)]
    length = max((far - near) * R, 2.0)
    # At theta +- 2.5 degrees the sun stands at azimuth A +- 2.5 rate (no more than a quarter turn off).
    offsets = []
    for sign in (-1, 1):
        c, _, _ = centre_angle(theta + 2.5 * sign)
        if c is not None:
            swing = min(max(sign * 2.5 * rate, -90.0), 90.0)
            offsets.append(math.asin(math.sin(c) * math.sin(math.radians(swing))) * R)
    sweep = abs(offsets[1] - offsets[0]) if len(offsets) == 2 else 2 * abs(offsets[0]) if offsets else 0.0
    half_width = max(50.0, sweep / 2)
    clat, clon = destination(lat, lon, azimuth, centre)
    corners = []
    for s, side in ((centre * R - length / 2, 90), (centre * R + length / 2, 90), (centre * R + length / 2, -90),
                    (centre * R - length / 2, -90)):
        plat, plon = destination(lat, lon, azimuth, s / R)
        if s > 0:
            forward = bearing(plat, plon, lat, lon) + 180.0
        elif s < 0:
            forward = bearing(plat, plon, lat, lon)
        else:
            forward = azimuth
        corners.append(destination(plat, plon, forward + side, half_width / R))
    return hs, centre * R, clat, clon, length, half_width, corners


masses = []
MASS_CASES = [("45.5 N sunrise", 45.5, 7.25, 90, 101.2, 1.4, 0.0, "mid_latitude"),
              ("45.5 N sunset, mountain", 45.5, 7.25, 92, 258.8, -1.4, 3.58, "mid_latitude"),
              ("78.9 N sunrise", 78.9, 11.9, 91, 55.0, 7.5, 0.0, "polar"),
              ("78.9 N sunset, fast swing", 78.9, 11.9, 89, 304.0, -40.0, 0.0, "polar"),
              ("45.5 N noon", 45.5, 7.25, 40, 180.0, 0.0, 0.0, "mid_latitude")]
for name, lat, lon, theta, azimuth, rate, ground, kernel in MASS_CASES:
    hs, centre_km, clat, clon, length, half_width, corners = air_mass(lat, lon, theta, azimuth, rate, ground, kernel)
    avk, apriori = KERNELS[kernel]
    masses.append(" | ".join([name, exact(lat), exact(lon), f"{theta}", exact(azimuth), exact(rate), exact(ground),
                              " ".join(exact(v) for v in avk), " ".join(exact(v) for v in apriori), exact(hs),
                              exact(centre_km), exact(clat), exact(clon), exact(length), exact(half_width),
                              " ".join(f"{exact(a)} {exact(b)}" for a, b in corners)]))

HEADER = ["# Worked air masses for tests/airmass/airmass_test.cpp, by tests/support/airmass_reference.py, which",
          "# wrote this file: run it to write it again, never edit it by hand. The points come from vectors (the",
          "# straight ray from the scattering point meeting the sphere of the layer), not from the tool's formulas."]
points_text = "\n".join(HEADER + [
    "# One point a line: site | side | latitude | longitude | zenith angle | azimuth | scattering altitude (km,",
    "#   the table's at 494 nm) | layer altitude (km) | distance from the station along the ground (km) |",
    "#   the point's latitude | its longitude",
    *points]) + "\n"
masses_text = "\n".join(HEADER + [
    "# One air mass a line: name | latitude | longitude | zenith angle | azimuth | azimuth's rate (degrees per",
    "#   degree of zenith angle) | station altitude (km) | the kernel on the 60 layers | the a priori (molec/cm3;",
    "#   the first record of mid_latitude_avk.dat and mid_latitude_prof.dat, or the second of polar_avk.dat and",
    "#   polar_prof.dat) | scattering altitude | centre's distance (km) | centre's latitude | longitude |",
    "#   footprint's length (km) | half-width (km) | the four corners' latitudes and longitudes, in pairs,",
    "#   counter-clockwise from above (near right, far right, far left, near left, looking toward the sun)",
    *masses]) + "\n"

outputs = {ROOT / "src" / "airmass" / "scattering_table.hpp": table_source(),
           ROOT / "tests" / "fixtures" / "airmass_points.txt": points_text,
           ROOT / "tests" / "fixtures" / "airmass_masses.txt": masses_text}

if sys.argv[1:] == ["--check"]:
    stale = [path for path, text in outputs.items() if not path.is_file() or path.read_text() != text]
    for path in stale:
        print(f"airmass_reference.py: {path} is not what the script writes now: run "
              "tests/support/airmass_reference.py", file=sys.stderr)
    sys.exit(1 if stale else 0)
if sys.argv[1:] == ["--sensitivity"]:
    # What the table's choices move: the aerosol's optical depth and the wavelength, at 494 nm and 90 degrees.
    for theta in (84, 88, 90, 92, 94, 96):
        row = [scattering_altitude(theta, 494, PATHS[theta], d) for d in (0.0, 0.1, 0.3)]
        row += [scattering_altitude(theta, nm, PATHS[theta]) for nm in (440, 540)]
        print(f"{theta} deg: AOD 0 / 0.1 / 0.3: " + " / ".join(f"{v:.2f}" for v in row[:3]) +
              f" km; 440 nm {row[3]:.2f}, 540 nm {row[4]:.2f} km")
    sys.exit(0)
if sys.argv[1:]:
    sys.exit("usage: airmass_reference.py [--check | --sensitivity]")
for path, text in outputs.items():
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    print(f"wrote {path}")
