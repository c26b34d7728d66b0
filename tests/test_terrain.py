import math

import numpy as np
import pytest

from tellurix import _internal

from conftest import write_tif

METRICS = ["slope", "aspect", "hillshade", "tri", "tpi", "roughness", "prof_curv",
           "plan_curv", "total_curv"]
UNITS = {"degrees": 0, "radians": 1, "percent": 2}


def terrain(dem, metrics, px=1.0, py=1.0, azimuth=315.0, altitude=45.0, method="horn",
            unit="degrees"):
    """Runs the terrain kernel on dem with its edge rows repeated as halo; returns
    {metric: plane} for the distinct metrics asked for."""
    mask = sum(1 << METRICS.index(m) for m in set(metrics))
    padded = np.pad(np.asarray(dem, np.float32), ((1, 1), (0, 0)), mode="edge")
    planes = _internal.terrain_kernel(padded, mask, px, py, math.radians(azimuth),
                                      math.radians(altitude), method == "zevenbergen",
                                      UNITS[unit])
    chosen = [m for m in METRICS if m in metrics]
    return dict(zip(chosen, planes))


def grid(rows=12, cols=14):
    return np.meshgrid(np.arange(cols, dtype=np.float64), np.arange(rows, dtype=np.float64))


@pytest.mark.parametrize("method", ["horn", "zevenbergen"])
def test_plane_rising_eastwards_faces_west(method):
    x, _ = grid()
    out = terrain(x, ["slope", "aspect"], method=method)
    assert np.allclose(out["slope"][:, 1:-1], 45.0, atol=1e-4)
    assert np.allclose(out["aspect"][:, 1:-1], 270.0, atol=1e-3)
    percent = terrain(x, ["slope"], method=method, unit="percent")["slope"][:, 1:-1]
    assert np.allclose(percent, 100.0, rtol=1e-5, atol=0)
    assert np.allclose(terrain(x, ["slope"], method=method, unit="radians")["slope"][:, 1:-1],
                       math.pi / 4, rtol=1e-6)
    # the ground size of a pixel scales the gradient: 2 m pixels halve it
    half = terrain(x, ["slope"], px=2.0, method=method)["slope"][:, 1:-1]
    assert np.allclose(half, math.degrees(math.atan(0.5)), atol=1e-4)


@pytest.mark.parametrize("dem,aspect", [
    (lambda x, y: -y, 180.0),      # rises northwards (rows grow southwards): faces south
    (lambda x, y: y, 0.0),         # faces north
    (lambda x, y: -x, 90.0),       # faces east
    (lambda x, y: x - y, 225.0),   # rises to the north-east: faces south-west
])
def test_aspect_is_the_compass_direction_the_slope_faces(dem, aspect):
    got = terrain(dem(*grid()), ["aspect"])["aspect"][1:-1, 1:-1]
    assert np.allclose(got, aspect, atol=1e-3)


def test_flat_plane():
    flat = np.full((9, 10), 312.5)
    out = terrain(flat, METRICS, altitude=30.0)
    for m in ["slope", "tri", "tpi", "roughness", "prof_curv", "plan_curv", "total_curv"]:
        assert np.all(out[m] == 0.0), m
    assert np.all(out["aspect"] == -9999.0)
    assert np.allclose(out["hillshade"], 255 * math.sin(math.radians(30.0)), rtol=1e-6)


def test_planes_follow_metric_order_not_list_order():
    x, y = grid()
    dem = x * 0.5 + y ** 2
    both = terrain(dem, ["aspect", "slope"])
    mask = (1 << 0) | (1 << 1)
    padded = np.pad(dem.astype(np.float32), ((1, 1), (0, 0)), mode="edge")
    planes = _internal.terrain_kernel(padded, mask, 1.0, 1.0, 0.0, 0.0, False, 0)
    np.testing.assert_array_equal(planes[0], both["slope"])
    np.testing.assert_array_equal(planes[1], both["aspect"])


def test_curvatures_of_a_quadratic_surface():
    # z = a x^2 + b v^2 + c x v + d x + e v over columns x and rows v (southwards),
    # pixel sizes px, py: the 3 x 3 fits are exact for a quadratic, so at any
    # interior cell the derivatives are those of the surface.
    a, b, c, d, e, px, py = 0.03, -0.02, 0.015, 0.4, -0.3, 2.0, 3.0
    x, v = grid(9, 11)
    x, v = x * px, v * py
    z = a * x ** 2 + b * v ** 2 + c * x * v + d * x + e * v
    out = terrain(z, ["prof_curv", "plan_curv", "total_curv"], px=px, py=py)
    fx = 2 * a * x + c * v + d
    fv = 2 * b * v + c * x + e
    fxx, fvv, fxv = 2 * a, 2 * b, c
    w = fx ** 2 + fv ** 2
    # r, t: half the second derivatives; s: minus the mixed one
    r, t, s = fxx / 2, fvv / 2, -fxv
    prof = -2 * (r * fx ** 2 + t * fv ** 2 + s * fx * fv) / w ** 2
    plan = -2 * (r * fv ** 2 - s * fx * fv + t * fx ** 2) / w
    inner = (slice(1, -1), slice(1, -1))
    np.testing.assert_allclose(out["total_curv"][inner], fxx + fvv, rtol=1e-4)
    np.testing.assert_allclose(out["prof_curv"][inner], prof[inner], rtol=2e-3, atol=1e-6)
    np.testing.assert_allclose(out["plan_curv"][inner], plan[inner], rtol=2e-3, atol=1e-6)


def test_edge_rows_and_columns_repeat_the_edge():
    x, y = grid(6, 7)
    dem = x ** 2 + 3 * y
    got = terrain(dem, ["tpi"])["tpi"]
    window = dem[np.clip([-1, 0, 1], 0, 5)][:, np.clip([-1, 0, 1], 0, 6)]
    assert got[0, 0] == pytest.approx(window[1, 1] - (window.sum() - window[1, 1]) / 8)


# --- gdaldem on a real-looking DEM -------------------------------------------------------

def synthetic_dem(rows=96, cols=120):
    """Hills, a valley and fine roughness over 10 m cells, with a lake at constant level."""
    rng = np.random.default_rng(11)
    x, y = grid(rows, cols)
    z = 420 + 2.2 * x + 0.8 * y
    for cx, cy, h, s in [(30, 25, 260, 14), (85, 60, 180, 20), (60, 80, -90, 12)]:
        z += h * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * s * s))
    z += 25 * np.sin(x / 9.0) * np.cos(y / 13.0) + rng.normal(0, 0.6, z.shape)
    lake = (x - 100) ** 2 + (y - 20) ** 2 < 64
    z[lake] = z[lake].min()
    return z.astype(np.float32)


@pytest.fixture(scope="module")
def dem_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("dem") / "dem.tif"
    z = synthetic_dem()
    write_tif(path, z, gt=(500000.0, 10.0, 0.0, 4600000.0, 0.0, -10.0))
    return str(path), z


def gdaldem(path, processing, **options):
    from osgeo import gdal

    out = f"/vsimem/gdaldem_{processing}_{abs(hash(tuple(sorted(options.items()))))}.tif"
    ds = gdal.DEMProcessing(out, path, processing, **options)
    arr = ds.GetRasterBand(1).ReadAsArray().astype(np.float64)
    ds = None
    gdal.Unlink(out)
    return arr[1:-1, 1:-1]  # gdaldem leaves the border undefined


def ours(z, metric, **kw):
    return terrain(z, [metric], px=10.0, py=10.0, **kw)[metric].astype(np.float64)[1:-1, 1:-1]


@pytest.mark.parametrize("method,alg", [("horn", "Horn"), ("zevenbergen", "ZevenbergenThorne")])
def test_slope_and_aspect_match_gdaldem(dem_file, method, alg):
    path, z = dem_file
    # single-precision differences of ~1000 m elevations: about 1e-3 degrees
    np.testing.assert_allclose(ours(z, "slope", method=method),
                               gdaldem(path, "slope", alg=alg), atol=1e-3)
    np.testing.assert_allclose(ours(z, "slope", method=method, unit="percent"),
                               gdaldem(path, "slope", alg=alg, slopeFormat="percent"),
                               atol=2e-3)
    got, want = ours(z, "aspect", method=method), gdaldem(path, "aspect", alg=alg)
    flat = want == -9999
    assert flat.sum() > 20
    np.testing.assert_array_equal(got == -9999, flat)
    turn = np.radians(np.abs((got - want + 180) % 360 - 180))
    # the direction is as good as the single-precision gradient: ~1e-5 across it
    gradient = gdaldem(path, "slope", alg=alg, slopeFormat="percent") / 100
    assert (turn * gradient)[~flat].max() < 2e-5


@pytest.mark.parametrize("method,alg", [("horn", "Horn"), ("zevenbergen", "ZevenbergenThorne")])
@pytest.mark.parametrize("azimuth,altitude", [(315, 45), (270, 30), (45, 60), (160, 20)])
def test_hillshade_illumination_matches_gdaldem(dem_file, method, alg, azimuth, altitude):
    path, z = dem_file
    got = ours(z, "hillshade", method=method, azimuth=azimuth, altitude=altitude) / 255
    # gdaldem writes bytes 1 + 254 x illumination (1 in shadow)
    shade = gdaldem(path, "hillshade", alg=alg, azimuth=azimuth, altitude=altitude)
    lit = shade > 1
    assert lit.mean() > 0.5
    np.testing.assert_allclose(got[lit], (shade[lit] - 1) / 254, atol=0.5 / 254 + 1e-5)
    assert np.all(got[~lit] <= 1.5 / 254)


@pytest.mark.parametrize("metric,processing,options", [
    ("tri", "TRI", {"alg": "Riley"}),
    ("tpi", "TPI", {}),
    ("roughness", "roughness", {}),
])
def test_tri_tpi_roughness_match_gdaldem(dem_file, metric, processing, options):
    path, z = dem_file
    np.testing.assert_allclose(ours(z, metric), gdaldem(path, processing, **options),
                               rtol=1e-5, atol=2e-4)
