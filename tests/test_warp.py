"""Window planning and the warp kernel, through the _internal hooks."""
import numpy as np
import pytest
from osgeo import gdal, osr

import tellurix
from tellurix import _internal
from conftest import utm_wkt, write_tif
from test_device import _bilinear_reference

SRC_W, SRC_H = 120, 90
ORIGIN_X, ORIGIN_Y, CELL = 500000.0, 4600000.0, 10.0


@pytest.fixture
def source(tmp_path):
    data = np.arange(SRC_W * SRC_H, dtype=np.float32).reshape(SRC_H, SRC_W)
    return write_tif(tmp_path / "src.tif", data, gt=(ORIGIN_X, CELL, 0, ORIGIN_Y, 0, -CELL))


def shifted_gt(ox, oy, r):
    """A target grid in the source CRS, offset by (ox, oy) source pixels, r source pixels per pixel."""
    return (ORIGIN_X + ox * CELL, r * CELL, 0.0, ORIGIN_Y - oy * CELL, 0.0, -r * CELL)


def wgs84_wkt():
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    return srs.ExportToWkt()


CAP = (10000, 10000)


@pytest.mark.parametrize("ox, oy, r, tw, row0, rows, cap, window", [
    (3.25, 4.5, 1.0, 50, 0, 40, CAP, (1, 3, 55, 44)),
    (0.4, 1.0, 2.5, 30, 10, 16, CAP, (0, 25, 78, 43)),       # coarser, later chunk
    (3.25, 4.5, 1.0, 50, 0, 40, (20, 10), (1, 3, 20, 10)),   # capped by the capacity
    (-7.3, 80.0, 1.0, 200, 0, 20, CAP, (0, 78, 120, 12)),     # wider than the source
    (10.0, 20.0, 3.0, 1, 0, 1, CAP, (9, 19, 6, 6)),           # one pixel
    (500.0, 20.0, 1.0, 10, 0, 5, CAP, (119, 18, 1, 10)),      # right of the source
])
def test_window_samples_pixel_centres(source, ox, oy, r, tw, row0, rows, cap, window):
    x0, y0, w, h, gx, gy = _internal.plan_warp_window(
        source, utm_wkt(), shifted_gt(ox, oy, r), tw, row0, rows, cap[0], cap[1])
    assert (x0, y0, w, h) == window
    i = np.arange(32)
    col = (tw - 1) * i / 31 + 0.5
    row = row0 + (rows - 1) * i / 31 + 0.5
    np.testing.assert_allclose(gx, np.broadcast_to(ox + col * r - x0, (32, 32)), atol=1e-4)
    np.testing.assert_allclose(gy, np.broadcast_to((oy + row * r - y0)[:, None], (32, 32)), atol=1e-4)


def test_window_with_failed_points_and_reference_positions(source):
    # Latitudes above 90 cannot be transformed: those sample rows fail, the others
    # still give the window and agree with OSR's own transformation.
    gt = (14.99, 0.0002, 0.0, 100.0, 0.0, -1.0)
    rows = 60
    x0, y0, w, h, gx, gy = _internal.plan_warp_window(source, wgs84_wkt(), gt, 40, 0, rows, *CAP)
    lat = 100.0 - (np.arange(32) * (rows - 1) / 31 + 0.5)
    failed = lat > 90
    assert failed.any() and not failed.all()
    assert np.isnan(gx[failed]).all() and np.isnan(gy[failed]).all()
    assert np.isfinite(gx[~failed]).all()

    src = osr.SpatialReference()
    src.ImportFromWkt(utm_wkt())
    dst = osr.SpatialReference()
    dst.ImportFromEPSG(4326)
    for s in (src, dst):
        s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    ct = osr.CoordinateTransformation(dst, src)
    inv = gdal.InvGeoTransform((ORIGIN_X, CELL, 0, ORIGIN_Y, 0, -CELL))
    j = int(np.argmax(~failed))
    for i in (0, 17, 31):
        lon = gt[0] + ((40 - 1) * i / 31 + 0.5) * gt[1]
        e, n, _ = ct.TransformPoint(lon, lat[j])
        px, py = gdal.ApplyGeoTransform(inv, e, n)
        assert gx[j, i] + x0 == pytest.approx(px, abs=1e-3)
        assert gy[j, i] + y0 == pytest.approx(py, abs=1e-3)


def test_window_without_any_transformable_point_names_the_crs(source):
    gt = (14.99, 0.0002, 0.0, 100.0, 0.0, -1.0)   # every row above 90 degrees north
    with pytest.raises(RuntimeError, match=r"target rows 0 to 4: .*target CRS EPSG:4326$"):
        _internal.plan_warp_window(source, wgs84_wkt(), gt, 40, 0, 5, *CAP, target_crs="EPSG:4326")


@pytest.mark.parametrize("wkt, gt, scale", [
    ("utm", shifted_gt(0, 0, 2.5), (2.5, 2.5)),
    ("wgs84", (14.99, 0.0002, 0.0, 200.0, 0.0, -1.0), (1.0, 1.0)),   # centre does not transform
])
def test_window_capacity_scale(source, wkt, gt, scale):
    wkt = utm_wkt() if wkt == "utm" else wgs84_wkt()
    cw, ch, sx, sy = _internal.warp_window_capacity(source, wkt, gt, 40, 30)
    assert (sx, sy) == pytest.approx(scale)
    assert (cw, ch) == (SRC_W, SRC_H)   # never more than the source


# ---- warp kernel ----

def linear_tolerance():
    # The texture unit of a GPU weights with 8 fractional bits; the CPU sampler in float.
    return 1e-4 if tellurix.device_info()["backend"] == "cpu" else 0.5


def affine_grid(a, b):
    """Grid of window positions a + b * pixel along one axis of 32 pixels."""
    return (a + b * np.arange(32)).astype(np.float32)


@pytest.mark.parametrize("linear", [False, True])
def test_warp_kernel_point_and_linear(linear):
    rng = np.random.default_rng(3)
    window = rng.uniform(0, 100, (2, 13, 17)).astype(np.float32)
    # 32 x 32 target pixels: sx = -2.25 + 0.5 x, sy = 0.75 + 0.5 y (never on a cell border)
    gx = np.broadcast_to(affine_grid(-2.25, 0.5), (32, 32))
    gy = np.broadcast_to(affine_grid(0.75, 0.5)[:, None], (32, 32))
    out = _internal.warp(window, gx, gy, 32, 32, -9999.0, linear)
    sx, sy = np.meshgrid(-2.25 + 0.5 * np.arange(32), 0.75 + 0.5 * np.arange(32))
    inside = (sx >= 0) & (sy >= 0) & (sx < 17) & (sy < 13)
    for b in range(2):
        if linear:
            expect = _bilinear_reference(window[b].astype(np.float64), sx, sy)
        else:
            expect = window[b][np.clip(np.floor(sy), 0, 12).astype(int), np.clip(np.floor(sx), 0, 16).astype(int)]
        np.testing.assert_allclose(out[b][inside], expect[inside], atol=linear_tolerance() if linear else 0)
        assert (out[b][~inside] == -9999.0).all()


@pytest.mark.parametrize("gx_value, gy_value, expect_column", [
    (17.0, 2.5, None),      # exactly the window width: outside
    (-0.0, 2.5, 0),         # negative zero: inside
    (16.999, 2.5, 16),
    (3.5, 13.0, None),      # exactly the window height
    (3.5, -1e-3, None),
])
def test_warp_kernel_window_border(gx_value, gy_value, expect_column):
    window = np.arange(13 * 17, dtype=np.float32).reshape(1, 13, 17)
    gx = np.full((32, 32), gx_value, np.float32)
    gy = np.full((32, 32), gy_value, np.float32)
    out = _internal.warp(window, gx, gy, 5, 3, -1.0, False)
    expect = -1.0 if expect_column is None else window[0, int(gy_value), expect_column]
    assert (out == expect).all()


@pytest.mark.parametrize("tw, rows", [(1, 20), (20, 1), (1, 1), (30, 18)])
def test_warp_kernel_degenerate_axes(tw, rows):
    # Grid column i points at window column i, grid row j at window row j: with
    # one target column every pixel uses grid column 0, with one row grid row 0.
    window = (np.arange(32)[:, None] * 100 + np.arange(32)[None, :]).astype(np.float32)[None]
    gx = np.broadcast_to(affine_grid(0.5, 1.0), (32, 32))
    gy = np.broadcast_to(affine_grid(0.5, 1.0)[:, None], (32, 32))
    out = _internal.warp(window, gx, gy, tw, rows, -1.0, False)[0]
    u = np.arange(tw) / (tw - 1) * 31 if tw > 1 else np.zeros(1)
    v = np.arange(rows) / (rows - 1) * 31 if rows > 1 else np.zeros(1)
    expect = np.floor(v + 0.5)[:, None] * 100 + np.floor(u + 0.5)[None, :]
    np.testing.assert_array_equal(out, expect)


def test_warp_kernel_failed_sample_point_gives_nodata_around_it():
    window = np.ones((1, 64, 64), np.float32)
    gx = np.broadcast_to(affine_grid(0.5, 1.0), (32, 32)).copy()
    gy = np.broadcast_to(affine_grid(0.5, 1.0)[:, None], (32, 32)).copy()
    gx[10, 20] = np.nan
    out = _internal.warp(window, gx, gy, 40, 40, -5.0, True)[0]
    # u = x * 31 / 39: cells 19 and 20 hold columns 24..26, cells 9 and 10 rows 12..13
    expect = np.zeros((40, 40), bool)
    expect[12:14, 24:27] = True
    np.testing.assert_array_equal(out == -5.0, expect)
    np.testing.assert_allclose(out[~expect], 1.0, rtol=1e-6)
