import numpy as np
import pytest

import tellurix
from tellurix import _internal

from conftest import write_tif


def probe(path):
    return _internal.probe(str(path))


@pytest.mark.parametrize(
    "size,options,expect",
    [
        # strips of 16 rows
        ((1000, 800), ["BLOCKYSIZE=16"],
         dict(block_width=1000, block_height=16, tiled=False, rows_per_strip=16)),
        # 256 x 256 tiles
        ((1000, 800), ["TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256"],
         dict(block_width=256, block_height=256, tiled=True, rows_per_strip=1)),
        # one tile column: width equals the tile width, so it probes as strips
        ((256, 600), ["TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256"],
         dict(block_width=256, block_height=256, tiled=False, rows_per_strip=256)),
    ],
)
def test_block_layout(tmp_path, size, options, expect):
    w, h = size
    path = write_tif(tmp_path / "a.tif", np.zeros((h, w), np.uint8), dtype="Byte", options=options)
    info = probe(path)
    assert (info["width"], info["height"], info["band_count"]) == (w, h, 1)
    assert info["data_type"] == 1
    for k, v in expect.items():
        assert info[k] == v, k


def test_compression_predictor_and_interleave(tmp_path):
    plain = write_tif(tmp_path / "plain.tif", np.zeros((3, 10, 10), np.float32))
    info = probe(plain)
    assert (info["compression"], info["predictor"], info["interleave"]) == ("NONE", 1, "PIXEL")
    assert info["data_type"] == 6 and info["band_count"] == 3

    comp = write_tif(tmp_path / "deflate.tif", np.zeros((2, 10, 10), np.float32),
                     options=["COMPRESS=DEFLATE", "PREDICTOR=3", "INTERLEAVE=BAND"])
    info = probe(comp)
    assert (info["compression"], info["predictor"], info["interleave"]) == ("DEFLATE", 3, "BAND")


def test_georeferencing_and_its_absence(tmp_path):
    gt = (300000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0)
    info = probe(write_tif(tmp_path / "geo.tif", np.zeros((4, 4), np.float32), gt=gt))
    assert info["geotransform"] == list(gt)
    assert "UTM zone 33N" in info["wkt"]

    info = probe(write_tif(tmp_path / "bare.tif", np.zeros((4, 4), np.float32), gt=None, wkt=""))
    assert info["geotransform"] == [0.0, 1.0, 0.0, 0.0, 0.0, 1.0]
    assert info["wkt"] == ""


def test_missing_path_names_it_exactly(tmp_path):
    path = str(tmp_path / "no such dir" / "x.tif")
    with pytest.raises(RuntimeError) as e:
        probe(path)
    assert str(e.value) == "Cannot open: " + path


def _vrt(tmp_path, name, body):
    p = tmp_path / name
    p.write_text(body)
    return str(p)


def _vrt_with_predictor(tmp_path, value):
    src = write_tif(tmp_path / "src.tif", np.zeros((4, 4), np.float32))
    return _vrt(tmp_path, "p.vrt", f"""<VRTDataset rasterXSize="4" rasterYSize="4">
  <Metadata domain="IMAGE_STRUCTURE"><MDI key="PREDICTOR">{value}</MDI></Metadata>
  <VRTRasterBand dataType="Float32" band="1">
    <SimpleSource><SourceFilename relativeToVRT="0">{src}</SourceFilename><SourceBand>1</SourceBand></SimpleSource>
  </VRTRasterBand>
</VRTDataset>""")


@pytest.mark.parametrize("value,exc", [("abc", ValueError), ("99999999999", IndexError)])
def test_bad_predictor_metadata(tmp_path, value, exc):
    with pytest.raises(exc, match="^stoi$"):
        probe(_vrt_with_predictor(tmp_path, value))


def test_predictor_takes_leading_number(tmp_path):
    assert probe(_vrt_with_predictor(tmp_path, " 2xyz"))["predictor"] == 2


def test_dataset_without_bands_is_refused():
    keep = np.zeros(16, np.float32)
    path = "MEM:::DATAPOINTER=%d,PIXELS=4,LINES=4,BANDS=0,DATATYPE=Float32" % keep.ctypes.data
    with pytest.raises(RuntimeError) as e:
        probe(path)
    assert str(e.value) == "Raster has no bands: " + path


@pytest.mark.parametrize(
    "name,expect",
    [
        ("RGB.byte.tif", dict(width=791, height=718, band_count=3, tiled=False, rows_per_strip=3,
                              interleave="PIXEL", compression="NONE", data_type=1)),
        ("rgb_lzw.tif", dict(width=791, height=718, tiled=True, block_width=256,
                             interleave="PIXEL", compression="LZW")),
        ("RGBA.uint16.tif", dict(band_count=4, data_type=2, compression="DEFLATE", rows_per_strip=1)),
        ("all-nodata.tif", dict(width=71, height=2475, compression="LZW", predictor=2)),
        ("float_nan.tif", dict(width=3, height=2, data_type=6)),
    ],
)
def test_real_files(real_file, name, expect):
    info = probe(real_file(name))
    for k, v in expect.items():
        assert info[k] == v, k
