"""Builds a small sample scene and shows what tellurix makes of it."""
import json
import sys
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
    out_dir = Path(__file__).resolve().parent.parent / "sample_output"
    out_dir.mkdir(exist_ok=True)
    scene = out_dir / "scene.tif"
    t0 = time.perf_counter()
    make_scene(scene)
    print(f"sample scene: {scene}, written in {time.perf_counter() - t0:.2f} s")
    probe = tellurix._internal.probe(str(scene))
    print("probe:", json.dumps({k: probe[k] for k in (
        "width", "height", "band_count", "block_width", "block_height", "tiled",
        "compression", "interleave")}))

    field = {"type": "Polygon", "coordinates": [[[501000, 4648000], [505500, 4648500],
                                                  [506000, 4646000], [501500, 4645500],
                                                  [501000, 4648000]]]}
    chain = tellurix.open(str(scene)).algebra("(B4 - B3) / (B4 + B3)").clip(json.dumps(field))
    grid = chain.get_info()
    print(f"output grid: {grid['width']} x {grid['height']}, origin "
          f"({grid['geotransform'][0]:.0f}, {grid['geotransform'][3]:.0f}), "
          f"pixel {grid['geotransform'][1]:g} m")

    t0 = time.perf_counter()
    ndvi = chain.to_memory().data
    t_mem = time.perf_counter() - t0
    inside = ndvi[ndvi != 0]
    print(f"NDVI clipped to the field: {inside.size} pixels inside, "
          f"range {inside.min():.3f} .. {inside.max():.3f}, mean {inside.mean():.3f} "
          f"({t_mem * 1000:.0f} ms)")

    out = out_dir / "ndvi_field.tif"
    t0 = time.perf_counter()
    chain.save_local(str(out))
    t_save = time.perf_counter() - t0
    ds = gdal.Open(str(out))
    band = ds.GetRasterBand(1)
    print(f"wrote {out}: {ds.RasterXSize} x {ds.RasterYSize}, "
          f"{gdal.GetDataTypeName(band.DataType)}, blocks {band.GetBlockSize()}, "
          f"{ds.GetMetadataItem('COMPRESSION', 'IMAGE_STRUCTURE')} ({t_save * 1000:.0f} ms)")

    rows = 0
    q = chain.iter_begin(buf_chunks=2)
    while (c := q.next()) is not None:
        rows += c["height"]
    print(f"streamed {rows} rows in chunks")

    wgs84 = tellurix.open(str(scene)).reproject("EPSG:4326", resampling="nearest").algebra("B4")
    g = wgs84.get_info()
    t0 = time.perf_counter()
    nir = wgs84.to_memory().data
    print(f"reprojected to EPSG:4326: {g['width']} x {g['height']}, pixel "
          f"{g['geotransform'][1]:.2e} deg, {np.count_nonzero(nir == -9999)} nodata pixels "
          f"({(time.perf_counter() - t0) * 1000:.0f} ms)")

    # Band 1 taken as a surface: terrain metrics and a focal median.
    dem = tellurix.open(str(scene)).terrain(["slope", "aspect", "hillshade"])
    t0 = time.perf_counter()
    slope = dem.to_memory().data
    print(f"terrain slope of band 1: {slope.min():.2f} .. {slope.max():.2f} degrees "
          f"({(time.perf_counter() - t0) * 1000:.0f} ms)")
    smooth = tellurix.open(str(scene)).focal("median", radius=2, shape="circle").to_memory().data
    print(f"focal median (radius 2, circle) of band 1: mean {smooth.mean():.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
