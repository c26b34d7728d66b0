"""Reprojection end to end, checked against GDAL's own warper on the same target grid."""
import json
import os
import re

import numpy as np
import pytest
from osgeo import gdal

import tellurix
from conftest import write_tif

gdal.UseExceptions()
NODATA = -9999.0


@pytest.fixture
def rgb(real_file):
    return real_file("RGB.byte.tif")


def source_grid(path):
    ds = gdal.Open(path)
    return ds.GetGeoTransform(), ds.RasterXSize, ds.RasterYSize


def offset_extent(path, dx, dy, width, height, res=None):
    """te_* of a grid in the source CRS starting (dx, dy) source pixels from its corner."""
    gt, _, _ = source_grid(path)
    rx, ry = res or (gt[1], -gt[5])
    x0, y1 = gt[0] + dx * gt[1], gt[3] + dy * gt[5]
    return dict(res_x=rx, res_y=ry, te_xmin=x0, te_xmax=x0 + width * rx,
                te_ymax=y1, te_ymin=y1 - height * ry)


def ours(path, crs, resampling, bands=(1, 2, 3), **kw):
    chain = tellurix.open(path).reproject(crs, resampling=resampling, **kw)
    info = chain.get_info()
    return info, np.stack([chain.algebra(f"B{b}").to_memory().data for b in bands])


def gdal_reference(path, info, resampling, nodata=NODATA, bands=(1, 2, 3)):
    gt, w, h = info["geotransform"], info["width"], info["height"]
    ds = gdal.Warp("/vsimem/reference.tif", path, format="GTiff", dstSRS=info["crs"],
                   outputBounds=(gt[0], gt[3] + h * gt[5], gt[0] + w * gt[1], gt[3]),
                   width=w, height=h, resampleAlg=resampling, srcNodata="None",
                   dstNodata=nodata, outputType=gdal.GDT_Float32, overviewLevel="NONE",
                   errorThreshold=0)
    out = np.stack([ds.GetRasterBand(b).ReadAsArray() for b in bands])
    ds = None
    gdal.Unlink("/vsimem/reference.tif")
    return out


def cpu_backend():
    return tellurix.device_info()["backend"] == "cpu"


# (target CRS, grid, resampling, min. share of identical pixels, max. difference where both valid)
SAME_GRID_OFFSET = dict(dx=0.3, dy=0.45, width=700, height=600)
CASES = [
    ("EPSG:32618", SAME_GRID_OFFSET, "near", 1.0, 0.0),
    ("EPSG:32618", dict(dx=-3.2, dy=-2.1, width=320, height=300, res=(750.1, 750.1)), "near", 1.0, 0.0),
    ("EPSG:32618", dict(dx=1.1, dy=0.7, width=260, height=230, res=(900.11, 900.12)), "near", 1.0, 0.0),
    ("EPSG:32618", SAME_GRID_OFFSET, "bilinear", 0.0, 0.05 if cpu_backend() else 1.0),
    # another CRS: positions interpolated from the 32 x 32 grid are within ~2e-3 pixel
    ("EPSG:4326", None, "near", 0.999, None),
    ("EPSG:4326", None, "bilinear", 0.0, 0.6 if cpu_backend() else 1.5),
]


@pytest.mark.parametrize("crs, grid, resampling, same, atol", CASES)
def test_matches_gdal_warp(rgb, crs, grid, resampling, same, atol):
    kw = offset_extent(rgb, **grid) if grid else {}
    info, got = ours(rgb, crs, "nearest" if resampling == "near" else resampling, **kw)
    if grid:
        assert (info["width"], info["height"]) == (grid["width"], grid["height"])
    ref = gdal_reference(rgb, info, resampling)
    assert np.mean(got == ref) >= same
    valid = (got != NODATA) & (ref != NODATA)
    assert np.mean((got == NODATA) != (ref == NODATA)) < 1e-4
    if atol is not None:
        assert np.abs(got[valid] - ref[valid]).max() <= atol


@pytest.mark.parametrize("width, height", [(1, 40), (40, 1), (3, 513), (700, 1)])
def test_narrow_and_short_targets(rgb, width, height):
    # width 1: u = 0 everywhere; 513 rows: a second chunk of one row; height 1: v = 0
    info, got = ours(rgb, "EPSG:32618", "nearest", bands=(2,),
                     **offset_extent(rgb, 100.3, 20.45, width, height))
    assert (info["width"], info["height"]) == (width, height)
    np.testing.assert_array_equal(got, gdal_reference(rgb, info, "near", bands=(2,)))


@pytest.mark.parametrize("dx, dy", [(40.3, 30.45), (-10.3, -10.45)])
def test_bilinear_at_the_source_edges(tmp_path, dx, dy):
    # windows ending at the right and bottom source edges filter against the edge
    # values, as GDAL does, never against what lies beyond them in the arrays
    data = np.random.default_rng(5).uniform(0, 100, (80, 100)).astype(np.float32)
    path = write_tif(tmp_path / "edge.tif", data)
    info, got = ours(path, "EPSG:32633", "bilinear", bands=(1,),
                     **offset_extent(path, dx, dy, 70, 60))
    ref = gdal_reference(path, info, "bilinear", bands=(1,))
    np.testing.assert_array_equal(got == NODATA, ref == NODATA)
    np.testing.assert_allclose(got, ref, atol=1e-3 if cpu_backend() else 0.5)


def test_outside_the_source_is_nodata(rgb):
    # 20 columns left of the source and 10 rows below it
    _, w, h = source_grid(rgb)
    ext = offset_extent(rgb, -20, h - 30, 60, 40)
    got = tellurix.open(rgb).reproject("EPSG:32618", resampling="nearest", nodata=-1.5,
                                       **ext).algebra("B1").to_memory().data
    ds = gdal.Open(rgb)
    src = ds.GetRasterBand(1).ReadAsArray().astype(np.float32)
    assert (got[:, :20] == -1.5).all() and (got[30:] == -1.5).all()
    np.testing.assert_array_equal(got[:30, 20:], src[h - 30:, :40])


def test_extent_needs_te_xmin_or_te_xmax(rgb):
    base = tellurix.open(rgb).reproject("EPSG:4326").get_info()
    only_y = tellurix.open(rgb).reproject("EPSG:4326", te_ymin=10.0, te_ymax=20.0).get_info()
    assert only_y == base


def test_get_info_uses_the_first_reproject(rgb):
    first = tellurix.open(rgb).reproject("EPSG:4326")
    assert first.reproject("EPSG:3857", 50, 50).get_info() == first.get_info()


def test_resampling_names(rgb):
    def run(name):
        return tellurix.open(rgb).reproject("EPSG:32618", resampling=name,
                                            **offset_extent(rgb, **SAME_GRID_OFFSET)
                                            ).algebra("B1").to_memory().data
    bilinear, nearest = run("bilinear"), run("nearest")
    np.testing.assert_array_equal(run("cubic"), bilinear)   # unknown names mean bilinear
    assert not np.array_equal(nearest, bilinear)


def test_clip_after_reproject_on_the_target_grid(rgb):
    chain = tellurix.open(rgb).reproject("EPSG:4326").algebra("B1 + B2")
    gt = chain.get_info()["geotransform"]
    c0, c1, r0, r1 = 100, 300, 50, 200
    x = [gt[0] + c * gt[1] for c in (c0, c1)]
    y = [gt[3] + r * gt[5] for r in (r0, r1)]
    ring = [[x[0], y[0]], [x[1], y[0]], [x[1], y[1]], [x[0], y[1]], [x[0], y[0]]]
    plain = chain.to_memory().data
    clipped = chain.clip(json.dumps({"type": "Polygon", "coordinates": [ring]})).to_memory().data
    inner = np.s_[r0 + 1:r1 - 1, c0 + 1:c1 - 1]
    np.testing.assert_array_equal(clipped[inner], plain[inner])
    outer = np.ones(plain.shape, bool)
    outer[r0 - 1:r1 + 1, c0 - 1:c1 + 1] = False
    assert (clipped[outer] == 0).all() and plain[inner].any()


def test_unusable_sample_grid_names_the_target_crs(rgb):
    # every target point lies beyond the pole, so nothing maps back to the source
    chain = tellurix.open(rgb).reproject("EPSG:4326", 0.01, 0.01, te_xmin=-78.0, te_ymin=95.0,
                                         te_xmax=-77.0, te_ymax=99.0)
    with pytest.raises(RuntimeError, match=r"target rows 0 to 399: .*target CRS EPSG:4326$"):
        chain.algebra("B1").to_memory()


def test_read_failure_names_the_path(tmp_path):
    path = write_tif(tmp_path / "cut.tif", np.ones((200, 100), np.float32))
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)
    with pytest.raises(RuntimeError, match=re.escape("Read failed: " + path + ": ")):
        tellurix.open(path).reproject("EPSG:4326").algebra("B1").to_memory()


def test_verbose_reports_threads_and_budget(rgb, capfd):
    tellurix.open(rgb).reproject("EPSG:4326").algebra("B1").to_memory(verbose=True)
    out = capfd.readouterr().out
    assert re.search(r"^\[Reproject\] Using \d+ threads within \d+ MB VRAM budget\.$", out, re.M)
    tellurix.open(rgb).reproject("EPSG:4326").algebra("B1").to_memory()
    assert capfd.readouterr().out == ""
