import os
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parent.parent
REAL_DIR = ROOT.parent / "shared" / "data" / "real"

UTM33_WKT = None


def utm_wkt(epsg=32633):
    from osgeo import osr

    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    return srs.ExportToWkt()


def write_tif(path, array, dtype="Float32", gt=(500000.0, 10.0, 0.0, 4600000.0, 0.0, -10.0),
              wkt="utm", options=(), nodata=None):
    """Writes array (bands, rows, cols) or (rows, cols) as a GeoTIFF with GDAL."""
    from osgeo import gdal

    arr = np.asarray(array)
    if arr.ndim == 2:
        arr = arr[None]
    bands, rows, cols = arr.shape
    drv = gdal.GetDriverByName("GTiff")
    ds = drv.Create(str(path), cols, rows, bands, gdal.GetDataTypeByName(dtype), list(options))
    if gt is not None:
        ds.SetGeoTransform(list(gt))
    if wkt == "utm":
        wkt = utm_wkt()
    if wkt:
        ds.SetProjection(wkt)
    for b in range(bands):
        band = ds.GetRasterBand(b + 1)
        band.WriteArray(arr[b])
        if nodata is not None:
            band.SetNoDataValue(nodata)
    ds.FlushCache()
    ds = None
    return str(path)


@pytest.fixture
def real_file():
    def get(name):
        p = REAL_DIR / name
        if not p.exists():
            pytest.skip(f"real test data not available: {p}")
        return str(p)

    return get


@pytest.fixture
def multiband(tmp_path):
    """A small 4-band Float32 GeoTIFF in UTM 33N with distinct band values."""
    rng = np.random.default_rng(7)
    data = rng.uniform(0, 1000, size=(4, 37, 53)).astype(np.float32)
    return write_tif(tmp_path / "multi.tif", data), data
