import gc
import subprocess
import sys
import json
import os
import time

import numpy as np
import pytest
from osgeo import gdal

import tellurix
from tellurix import _internal

from conftest import write_tif

NDVI = "(B4 - B3) / (B4 + B3)"


def ndvi_reference(data):
    b4 = data[3].astype(np.float32)
    b3 = data[2].astype(np.float32)
    return (b4 - b3) / ((b4 + b3) + np.float32(1e-6))


def scene(h=301, w=203, bands=4, seed=3, dtype=np.float32):
    rng = np.random.default_rng(seed)
    return rng.uniform(1, 1000, size=(bands, h, w)).astype(dtype)


@pytest.mark.parametrize(
    "options",
    [
        ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "INTERLEAVE=PIXEL"],
        ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=32", "INTERLEAVE=BAND", "COMPRESS=DEFLATE"],
        ["BLOCKYSIZE=7", "INTERLEAVE=PIXEL"],
        ["BLOCKYSIZE=16", "INTERLEAVE=BAND", "COMPRESS=LZW", "PREDICTOR=3"],
    ],
    ids=["tiled-pixel", "tiled-band", "strips-pixel", "strips-band"],
)
def test_ndvi_matches_numpy(tmp_path, options):
    data = scene()
    path = write_tif(tmp_path / "s.tif", data, options=options)
    out = tellurix.open(path).algebra(NDVI).to_memory()
    assert (out.width, out.height) == (203, 301)
    np.testing.assert_allclose(out.data, ndvi_reference(data), rtol=2e-6, atol=1e-7)


def test_uint16_source_and_band_order(tmp_path):
    data = scene(dtype=np.uint16, bands=3, h=50, w=40)
    path = write_tif(tmp_path / "u.tif", data, dtype="UInt16")
    out = tellurix.open(path).algebra("B3 * 2 - B1").to_memory().data
    np.testing.assert_array_equal(out, data[2].astype(np.float32) * 2 - data[0])


def test_real_landsat_excerpt(real_file):
    path = real_file("RGB.byte.tif")
    ref = gdal.Open(path).ReadAsArray().astype(np.float32)
    out = tellurix.open(path).algebra("B1 + B2 * B3").to_memory().data
    np.testing.assert_allclose(out, ref[0] + ref[1] * ref[2], rtol=1e-6)


@pytest.mark.parametrize(
    "width,height,block,bands,threads,budget,expect",
    [
        (500, 1000, 256, 1, 11, 10**12, 256),   # ceil(1000/11)=91 -> one block
        (500, 100, 256, 1, 11, 10**12, 256),    # shorter than a block: one block
        (500, 1000, 16, 1, 2, 10**12, 512),     # half the height, rounded up to whole blocks
        (1000, 40000, 512, 4, 2, 200 * 2**20, 5120),   # bounded by the host budget
        (1000, 40000, 512, 4, 2, 10 * 2**20, 512),     # budget below two blocks: one block
    ],
)
def test_chunk_rows(width, height, block, bands, threads, budget, expect):
    assert _internal.raster_chunk_rows(width, height, block, bands, threads, budget) == expect


def test_large_raster_chunks_are_bounded_by_memory():
    # 40000 x 40000 x 4 bands on 24 GB: every chunk set fits the budget
    budget = int(0.55 * 24 * 2**30)
    rows = _internal.raster_chunk_rows(40000, 40000, 512, 4, 11, budget)
    assert rows % 512 == 0 and (4 + 1) * 11 * 40000 * rows * 4 <= budget


def test_chunk_boundaries_and_streams(tmp_path):
    # strips of 5 rows: 2 threads split 123 rows into chunks of 65 and 58
    data = scene(h=123, w=31)
    path = write_tif(tmp_path / "c.tif", data, options=["BLOCKYSIZE=5"])
    chain = tellurix.open(path).algebra(NDVI)
    whole = chain.to_memory().data
    np.testing.assert_allclose(whole, ndvi_reference(data), rtol=2e-6, atol=1e-7)

    q = chain.iter_begin(buf_chunks=1)
    chunks = []
    while (c := q.next()) is not None:
        assert c["data"].shape == (c["height"], c["width"]) and c["data"].dtype == np.float32
        chunks.append(c)
    assert q.next() is None and q.next() is None
    assert sum(c["height"] for c in chunks) == 123
    chunks.sort(key=lambda c: c["y_offset"])
    rows = 0
    for c in chunks:
        assert c["y_offset"] == rows and c["width"] == 31
        rows += c["height"]
    np.testing.assert_array_equal(np.vstack([c["data"] for c in chunks]), whole)


def test_get_info(tmp_path, real_file):
    gt = (300000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0)
    path = write_tif(tmp_path / "g.tif", np.zeros((2, 10, 12), np.float32), gt=gt)
    info = tellurix.open(path).algebra("B1").get_info()
    assert list(info) == ["width", "height", "geotransform", "crs"]
    assert (info["width"], info["height"], info["geotransform"]) == (12, 10, list(gt))
    assert info["crs"] == gdal.Open(path).GetProjection()
    bare = write_tif(tmp_path / "b.tif", np.zeros((3, 3), np.float32), gt=None, wkt="")
    assert tellurix.open(bare).get_info()["crs"] == ""


def test_memory_message():
    assert _internal.memory_check_message(100, 100) == ""
    assert _internal.memory_check_message(101, 100) != ""
    msg = _internal.memory_check_message(16384 * 16384 * 4, 1023 * 2**20 + 2**19)
    assert msg == ("MemoryError: raster requires 1024 MB but only 1023 MB is safely available. "
                   "Use iter_begin() to stream chunks instead.")


def test_result_data_is_a_fresh_copy(multiband):
    path, data = multiband
    res = tellurix.open(path).algebra("B2").to_memory()
    a = res.data
    a[:] = -1
    b = res.data
    assert a is not b and b.flags["C_CONTIGUOUS"] and b.shape == (res.height, res.width)
    np.testing.assert_array_equal(b, data[1])
    assert "UTM zone 33N" in res.proj


def test_clip_on_processing_grid(tmp_path):
    data = scene(h=6, w=8, bands=1) - 500
    gt = (1000.0, 10.0, 0.0, 2000.0, 0.0, -10.0)
    path = write_tif(tmp_path / "c.tif", data, gt=gt)
    # pixel-corner rectangle from column 2 to 5 and row 1 to 3
    ring = [[1020, 1990], [1050, 1990], [1050, 1970], [1020, 1970], [1020, 1990]]
    poly = json.dumps({"type": "Polygon", "coordinates": [ring]})
    out = tellurix.open(path).algebra("B1").clip(poly).to_memory().data
    expect = np.zeros_like(data[0])
    expect[1:3, 2:6] = data[0, 1:3, 2:6]
    np.testing.assert_array_equal(out, expect)
    # outside pixels are multiplied by zero: negative values become -0.0
    assert np.signbit(out[0, 0]) == np.signbit(data[0, 0, 0])


def _corrupt_tile(path, tile_index):
    """Overwrites the middle of one DEFLATE tile so that its decoding fails."""
    ds = gdal.Open(path)
    offset = int(ds.GetRasterBand(1).GetMetadataItem(f"BLOCK_OFFSET_0_{tile_index}", "TIFF"))
    size = int(ds.GetRasterBand(1).GetMetadataItem(f"BLOCK_SIZE_0_{tile_index}", "TIFF"))
    ds = None
    with open(path, "r+b") as f:
        f.seek(offset + 2)
        f.write(b"\xff" * max(8, size - 4))


@pytest.fixture
def broken(tmp_path):
    data = scene(h=256, w=32, bands=1)
    path = write_tif(tmp_path / "broken.tif", data,
                     options=["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32", "COMPRESS=DEFLATE"])
    _corrupt_tile(path, 6)
    return path


def test_read_failure_is_an_error_naming_the_file(broken):
    with pytest.raises(RuntimeError, match="^Read failed: " + broken):
        tellurix.open(broken).algebra("B1").to_memory()


def test_failed_save_local_leaves_no_file(broken, tmp_path):
    out = tmp_path / "out.tif"
    with pytest.raises(RuntimeError, match="Read failed"):
        tellurix.open(broken).algebra("B1").save_local(str(out))
    assert not out.exists()


def test_stream_raises_the_producers_error_after_queued_chunks(tmp_path, broken):
    clip_only = tellurix.open(write_tif(tmp_path / "x.tif", np.ones((4, 4), np.float32))).clip(
        '{"type":"Point","coordinates":[0,0]}')
    q = clip_only.iter_begin()
    with pytest.raises(RuntimeError) as e:
        q.next()
    assert str(e.value).startswith("Chain must contain at least one algebra()")
    assert q.next() is None and q.next() is None

    q = tellurix.open(broken).algebra("B1").iter_begin(1)
    with pytest.raises(RuntimeError, match="Read failed"):
        while q.next() is not None:
            pass
    assert q.next() is None


@pytest.mark.parametrize("value", [0, -3])
def test_buf_chunks_below_one_refused(multiband, value):
    with pytest.raises(ValueError, match="buf_chunks must be at least 1"):
        tellurix.open(multiband[0]).algebra("B1").iter_begin(value)


def test_iter_begin_conversions(multiband):
    with pytest.raises(TypeError):
        tellurix.open(multiband[0]).algebra("B1").iter_begin(2.0)


def test_dropped_stream_and_overlapping_executions(tmp_path):
    data = scene(h=600, w=50, bands=1)
    path = write_tif(tmp_path / "s.tif", data, options=["BLOCKYSIZE=10"])
    chain = tellurix.open(path).algebra("B1 * 2")
    # half-consumed stream, then to_memory on the same thread
    q = chain.iter_begin(buf_chunks=1)
    first = q.next()
    assert first is not None
    np.testing.assert_array_equal(chain.to_memory().data, data[0] * 2)
    # two streams at once
    q2 = chain.iter_begin(buf_chunks=1)
    got = [q2.next(), q.next()]
    assert all(c is not None for c in got)
    # dropping the queues lets their producers stop
    del q, q2, got
    gc.collect()
    deadline = time.time() + 20
    while _internal.live_producer_count() and time.time() < deadline:
        time.sleep(0.05)
    assert _internal.live_producer_count() == 0
    np.testing.assert_array_equal(chain.to_memory().data, data[0] * 2)


def test_to_memory_verbose_accepts_int_and_numpy_bool(multiband, capfd):
    chain = tellurix.open(multiband[0]).algebra("B1")
    chain.to_memory(verbose=1)
    chain.to_memory(np.bool_(True))
    assert "100" in capfd.readouterr().out
    with pytest.raises(TypeError):
        chain.to_memory("yes")


def test_zone_result_to_dict():
    z = _internal.zone_result(3, 1.5, 0.0, 3.0, 0.5, 4, 6.0)
    d = z.to_dict()
    assert list(d) == ["zone_id", "mean", "min", "max", "std_dev", "count", "sum"]
    assert d == {"zone_id": 3, "mean": 1.5, "min": 0.0, "max": 3.0, "std_dev": 0.5, "count": 4, "sum": 6.0}
    assert isinstance(d["zone_id"], int) and isinstance(d["count"], int)
    assert (z.zone_id, z.count, z.sum) == (3, 4, 6.0)


def test_save_local_onto_its_own_source(tmp_path):
    data = scene(h=40, w=30, bands=1)
    path = write_tif(tmp_path / "self.tif", data)
    tellurix.open(path).algebra("B1 * 2").save_local(path)
    np.testing.assert_array_equal(gdal.Open(path).ReadAsArray(), data[0] * 2)
    assert [p.name for p in tmp_path.iterdir()] == ["self.tif"]


def test_failed_save_local_keeps_an_existing_file(broken, tmp_path):
    out = tmp_path / "keep.tif"
    out.write_bytes(b"previous content")
    with pytest.raises(RuntimeError, match="Read failed"):
        tellurix.open(broken).algebra("B1").save_local(str(out))
    assert out.read_bytes() == b"previous content"
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith("keep")] == ["keep.tif"]


def test_cached_clip_buffers_follow_the_chunk_rows(tmp_path):
    # same chunk size in bytes, twice the rows: the cached span rows must not be reused
    poly = json.dumps({"type": "Polygon", "coordinates": [[[0, 0], [1e6, 0], [1e6, -1e6], [0, -1e6], [0, 0]]]})
    gt = (0.0, 1.0, 0.0, 0.0, 0.0, -1.0)
    for h, w in ((200, 400), (400, 200)):
        data = scene(h=h, w=w, bands=1)
        path = write_tif(tmp_path / f"r{h}.tif", data, gt=gt, options=["BLOCKYSIZE=1"])
        out = tellurix.open(path).algebra("B1").clip(poly).to_memory().data
        np.testing.assert_array_equal(out, data[0])


def test_stream_chunks_count_their_queue_in_the_budget():
    plain = _internal.raster_chunk_rows(1000, 40000, 512, 1, 2, 200 * 2**20)
    streamed = _internal.raster_chunk_rows(1000, 40000, 512, 1, 2, 200 * 2**20, extra_copies=6)
    assert streamed < plain and streamed % 512 == 0
    assert ((1 + 1) * 2 + 6) * 1000 * streamed * 4 <= 200 * 2**20


def test_python_gdal_error_handler_does_not_deadlock(broken, tmp_path):
    code = f"""
import sys
from osgeo import gdal
import tellurix
seen = []
gdal.PushErrorHandler(lambda *a: seen.append(a))
for run in (lambda: tellurix.open({broken!r}).algebra("B1").to_memory(),
            lambda: tellurix.open({str(tmp_path / 'missing.tif')!r}).algebra("B1").iter_begin().next()):
    try:
        run()
    except RuntimeError as e:
        print(str(e).split(":")[0])
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.stdout.split() == ["Read", "failed", "Cannot", "open"], out.stderr


def test_forked_child_exits_promptly(tmp_path):
    data = scene(h=600, w=50, bands=1)
    path = write_tif(tmp_path / "f.tif", data, options=["BLOCKYSIZE=10"])
    code = f"""
import os, time, tellurix
q = tellurix.open({path!r}).algebra("B1").iter_begin(1)
q.next()
pid = os.fork()
if pid == 0:
    import sys; sys.exit(0)
t = time.time(); os.waitpid(pid, 0); print(round(time.time() - t))
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.stdout.strip() == "0", out.stderr
