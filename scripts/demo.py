"""Builds a small sample scene and shows what tellurix makes of it."""
import json
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from osgeo import gdal, osr

import tellurix


def make_scene(path, width=640, height=480):
    """Four Float32 bands over UTM 33N: a synthetic red/NIR pair with a field of vegetation."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    veg = np.exp(-(((x - width * 0.6) / (width * 0.2)) ** 2 + ((y - height * 0.4) / (height * 0.25)) ** 2))
    blue = 400 + 50 * np.sin(x / 37.0)
    green = 600 + 40 * np.cos(y / 23.0)
    red = 900 - 500 * veg
    nir = 1500 + 2500 * veg
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32633)
    ds = gdal.GetDriverByName("GTiff").Create(str(path), width, height, 4, gdal.GDT_Float32,
                                              ["TILED=YES", "COMPRESS=DEFLATE"])
    ds.SetGeoTransform([500000.0, 10.0, 0.0, 4650000.0, 0.0, -10.0])
    ds.SetProjection(srs.ExportToWkt())
    for i, band in enumerate((blue, green, red, nir), start=1):
        ds.GetRasterBand(i).WriteArray(band)
    ds = None


def main():
    print("tellurix", tellurix.__version__)
    info = tellurix.device_info()
    print(f"backend: {info['backend']} ({info['device']}), "
          f"{info['free_memory'] / 2**30:.1f} of {info['total_memory'] / 2**30:.1f} GiB free")
    with tempfile.TemporaryDirectory() as tmp:
        scene = Path(tmp) / "scene.tif"
        t0 = time.perf_counter()
        make_scene(scene)
        print(f"sample scene: {scene.name}, written in {time.perf_counter() - t0:.2f} s")
        probe = tellurix._internal.probe(str(scene))
        print("probe:", json.dumps({k: probe[k] for k in (
            "width", "height", "band_count", "block_width", "block_height", "tiled",
            "compression", "interleave")}))
        field = {"type": "Polygon", "coordinates": [[[501000, 4648000], [505000, 4648000],
                                                      [505000, 4646000], [501000, 4646000],
                                                      [501000, 4648000]]]}
        chain = tellurix.open(str(scene)).algebra("(B4 - B3) / (B4 + B3)").clip(json.dumps(field))
        print("chain:", [(op["kind"], op["expression"] or op["clip_geojson"][:30])
                         for op in tellurix._internal.chain_ops(chain)])
        terrain = tellurix.open(str(scene)).terrain(["slope", "hillshade"])
        op = tellurix._internal.chain_ops(terrain)[-1]
        print(f"terrain: metrics {op['metrics']}, mask {op['metric_mask']}, "
              f"cell {op['cell_size_x']} x {op['cell_size_y']} m")
    return 0


if __name__ == "__main__":
    sys.exit(main())
