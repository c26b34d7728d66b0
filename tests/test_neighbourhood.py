import math

import numpy as np
import pytest
from osgeo import gdal
from scipy import ndimage

import tellurix
from tellurix import _internal

from conftest import write_tif

BIG = 1 << 60


@pytest.mark.parametrize("args,expect", [
    # width, height, block height, halo, planes, threads, host limit, device limit
    ((100, 100, 256, 1, 1, 4, BIG, BIG), (100, 4)),      # shorter than one block
    ((100, 300, 256, 1, 1, 4, BIG, BIG), (256, 4)),      # under two blocks: one block
    ((100, 1000, 100, 1, 1, 4, BIG, BIG), (1000, 4)),    # height runs out: last candidate
    # host(r) = 4 x (100 x (2 + r) + 100 r) = 800 + 800 r: 20 rows fit, 30 is the first over
    ((100, 1000, 10, 1, 1, 1, 20000, BIG), (30, 1)),
    # one block of 50 rows: 2 x 100 x 52 x 4 + 4 x 100 x 50 = 61600 bytes per thread
    ((100, 50, 50, 1, 1, 4, BIG, 130000), (50, 2)),
    ((100, 50, 50, 1, 1, 4, BIG, 10), (50, 1)),
])
def test_chunk_rows_and_threads(args, expect):
    assert _internal.neighbourhood_sizing(*args) == expect


def dem(rows=61, cols=43, seed=5):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:rows, 0:cols].astype(np.float64)
    z = 300 + 40 * np.sin(x / 7) * np.cos(y / 9) + 1.5 * x + rng.normal(0, 0.5, (rows, cols))
    return z.astype(np.float32)


@pytest.fixture(scope="module")
def dems(tmp_path_factory):
    """The same DEM striped in 7-row blocks (chunks of 56 and 5 rows) and as one strip."""
    d = tmp_path_factory.mktemp("dems")
    z = dem()
    chunked = write_tif(d / "chunked.tif", z, options=["BLOCKYSIZE=7"])
    single = write_tif(d / "single.tif", z, options=[f"BLOCKYSIZE={z.shape[0]}"])
    assert _internal.probe(chunked)["block_height"] == 7
    return chunked, single, z


def footprint(radius, shape):
    d = np.arange(-radius, radius + 1)
    if shape == "square":
        return np.ones((d.size, d.size), bool)
    return d[:, None] ** 2 + d[None, :] ** 2 <= radius ** 2


@pytest.mark.parametrize("stat,func", [("mean", np.mean), ("max", np.max),
                                       ("std", lambda v: np.std(v, ddof=1))])
@pytest.mark.parametrize("radius,shape", [(1, "square"), (7, "circle"), (9, "square")])
def test_focal_matches_scipy_across_chunks(dems, stat, func, radius, shape):
    chunked, single, z = dems
    got = tellurix.open(chunked).focal(stat, radius=radius, shape=shape).to_memory().data
    want = ndimage.generic_filter(z.astype(np.float64), func, footprint=footprint(radius, shape),
                                  mode="nearest")
    np.testing.assert_allclose(got, want, rtol=1e-5, atol=1e-3)
    one = tellurix.open(single).focal(stat, radius=radius, shape=shape).to_memory().data
    np.testing.assert_allclose(got, one, rtol=1e-6, atol=1e-5)


@pytest.mark.parametrize("chain", [
    lambda c: c.focal("median", radius=3, shape="circle"),
    lambda c: c.terrain(["hillshade"], sun_azimuth=200.0, method="zevenbergen"),
    lambda c: c.terrain(["tpi"]),
])
def test_chunked_run_equals_single_chunk_run(dems, chain):
    chunked, single, _ = dems
    np.testing.assert_array_equal(chain(tellurix.open(chunked)).to_memory().data,
                                  chain(tellurix.open(single)).to_memory().data)


def test_terrain_slope_matches_gdaldem_and_only_plane_zero_is_delivered(dems):
    chunked, _, _ = dems
    ds = gdal.DEMProcessing("/vsimem/nbh_slope.tif", chunked, "slope")
    want = ds.GetRasterBand(1).ReadAsArray()[1:-1, 1:-1]
    ds = None
    gdal.Unlink("/vsimem/nbh_slope.tif")
    # 10 m pixels from the geotransform; metric planes in table order, plane 0 delivered
    got = tellurix.open(chunked).terrain(["aspect", "slope"]).to_memory().data
    np.testing.assert_allclose(got[1:-1, 1:-1], want, atol=1e-3)


def test_geographic_pixel_size_and_outputs(tmp_path):
    # a plane rising 1 m per cell eastwards, cells of 1e-4 degrees at latitude 60
    z = np.tile(np.arange(30, dtype=np.float32), (20, 1))
    path = write_tif(tmp_path / "geo.tif", z, gt=(10.0, 1e-4, 0.0, 60.001, 0.0, -1e-4),
                     wkt="EPSG:4326")
    chain = tellurix.open(path).terrain(["slope"], unit="percent")
    px = 1e-4 * math.cos(math.radians(60.0)) * 111320
    got = chain.to_memory().data
    np.testing.assert_allclose(got[:, 1:-1], 100 / px, rtol=2e-3)
    out = tmp_path / "slope.tif"
    chain.save_local(str(out))
    np.testing.assert_array_equal(gdal.Open(str(out)).ReadAsArray(), got)


def test_stream_delivers_every_row_once(dems):
    chunked, _, _ = dems
    chain = tellurix.open(chunked).focal("min", radius=2)
    q = chain.iter_begin(buf_chunks=1)
    chunks = []
    while (c := q.next()) is not None:
        chunks.append(c)
    chunks.sort(key=lambda c: c["y_offset"])
    assert [c["height"] for c in chunks] == [56, 5]
    np.testing.assert_array_equal(np.vstack([c["data"] for c in chunks]), chain.to_memory().data)


@pytest.mark.parametrize("build,message", [
    (lambda c: c.focal("mean", radius=-2), "^Focal radius must be 0 or more, got -2$"),
    (lambda c: c.focal("mean").terrain(), "one neighbourhood operation .*: focal, terrain$"),
    (lambda c: c.reproject("EPSG:4326").terrain(), "cannot be combined with reproject"),
])
def test_refused_chains(dems, build, message):
    with pytest.raises(RuntimeError, match=message):
        build(tellurix.open(dems[0])).to_memory()


def test_read_failure_names_the_file(tmp_path):
    z = dem(rows=64, cols=32)
    path = write_tif(tmp_path / "broken.tif", z,
                     options=["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32", "COMPRESS=DEFLATE"])
    ds = gdal.Open(path)
    offset = int(ds.GetRasterBand(1).GetMetadataItem("BLOCK_OFFSET_0_1", "TIFF"))
    size = int(ds.GetRasterBand(1).GetMetadataItem("BLOCK_SIZE_0_1", "TIFF"))
    ds = None
    with open(path, "r+b") as f:
        f.seek(offset + 2)
        f.write(b"\xff" * (size - 4))
    with pytest.raises(RuntimeError, match="^Read failed: " + path + ": .+"):
        tellurix.open(path).focal("mean", radius=2).to_memory()
