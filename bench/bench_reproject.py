"""Reprojection throughput: tellurix against gdalwarp on the same output grid.

Builds a single-band Float32 raster in UTM 33N (default 4096 x 4096, 512 x 512 tiles), then
for nearest and bilinear resampling warps it to EPSG:4326 with
  - tellurix: open(src).reproject("EPSG:4326", resampling=...).algebra("B1").save_local(out)
  - gdalwarp -multi -wo NUM_THREADS=ALL_CPUS with the grid tellurix reports (get_info), the
    same resampling, Float32 output, overviews off, and the same tiled DEFLATE layout
and prints the best of --repeat wall times, the ratio and how many pixels agree.

    .venv/bin/python bench/bench_reproject.py [--size 4096] [--repeat 3] [--workdir DIR]
"""
import argparse
import os
import subprocess
import tempfile
import time

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

LAYOUT = ["TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "COMPRESS=DEFLATE", "PREDICTOR=3",
          "BIGTIFF=YES"]


def make_input(path, size):
    ds = gdal.GetDriverByName("GTiff").Create(path, size, size, 1, gdal.GDT_Float32,
                                              ["TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512"])
    ds.SetGeoTransform([400000, 10, 0, 4700000, 0, -10])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32633)
    ds.SetProjection(srs.ExportToWkt())
    rng = np.random.default_rng(0)
    for y in range(0, size, 512):
        n = min(512, size - y)
        yy, xx = np.mgrid[y:y + n, 0:size]
        smooth = 1000 + 500 * np.sin(xx / 97.0) * np.cos(yy / 83.0)
        ds.GetRasterBand(1).WriteArray((smooth + rng.normal(0, 20, (n, size))).astype(np.float32), 0, y)
    ds = None


def best_time(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size", type=int, default=4096)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--workdir")
    args = ap.parse_args()

    import tellurix

    work = args.workdir or tempfile.mkdtemp(prefix="tlx_bench_reproject_")
    src = os.path.join(work, f"src_{args.size}.tif")
    if not os.path.exists(src):
        make_input(src, args.size)
    info = tellurix.device_info()
    print(f"source {args.size} x {args.size} Float32, backend {info['backend']} ({info['device']})")
    print(f"{'resampling':10s} {'tellurix s':>11s} {'gdalwarp s':>11s} {'ratio':>7s}  agreement")

    for name, gdal_name in (("nearest", "near"), ("bilinear", "bilinear")):
        chain = tellurix.open(src).reproject("EPSG:4326", resampling=name).algebra("B1")
        grid = chain.get_info()
        gt, w, h = grid["geotransform"], grid["width"], grid["height"]
        ours = os.path.join(work, f"tellurix_{name}.tif")
        theirs = os.path.join(work, f"gdalwarp_{name}.tif")
        srs_file = os.path.join(work, "target.wkt")
        with open(srs_file, "w") as f:
            f.write(grid["crs"])
        cmd = ["gdalwarp", "-q", "-overwrite", "-multi", "-wo", "NUM_THREADS=ALL_CPUS",
               "-r", gdal_name, "-t_srs", srs_file, "-ts", str(w), str(h),
               "-te", repr(gt[0]), repr(gt[3] + h * gt[5]), repr(gt[0] + w * gt[1]), repr(gt[3]),
               "-ot", "Float32", "-ovr", "NONE", "-srcnodata", "None", "-dstnodata", "-9999"]
        for opt in LAYOUT:
            cmd += ["-co", opt]
        cmd += [src, theirs]

        t_ours = best_time(lambda: chain.save_local(ours), args.repeat)
        t_gdal = best_time(lambda: subprocess.run(cmd, check=True), args.repeat)
        a = gdal.Open(ours).ReadAsArray()
        b = gdal.Open(theirs).ReadAsArray()
        valid = (a != -9999) & (b != -9999)
        agree = np.mean(a == b) * 100 if name == "nearest" else None
        diff = np.abs(a[valid] - b[valid])
        detail = (f"{agree:.3f} % identical" if agree is not None else
                  f"mean |diff| {diff.mean():.4f}, max {diff.max():.3f}")
        print(f"{name:10s} {t_ours:11.3f} {t_gdal:11.3f} {t_gdal / t_ours:7.2f}x  {detail}")


if __name__ == "__main__":
    main()
