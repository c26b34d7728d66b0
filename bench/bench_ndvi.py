"""NDVI throughput: tellurix against GDAL reads plus NumPy (and numexpr when installed).

Builds 4-band UInt16 rasters (default 8192 x 8192, 512 x 512 tiles), once uncompressed and
once DEFLATE, then times in one run, side by side:
  - tellurix to_memory and save_local of (B4 - B3) / (B4 + B3)
  - GDAL ReadAsArray of bands 3 and 4 + NumPy (and numexpr) for the same result, and the same
    plus a GDAL write of the result in tellurix's output layout (the peer of save_local)
Prints each time, the ratio and the peak resident memory of each step (run in a child
process each, so peaks do not mix).

    .venv/bin/python bench/bench_ndvi.py [--size 8192] [--repeat 3] [--workdir DIR]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

STEPS = ["tellurix_to_memory", "tellurix_save_local", "gdal_numpy", "gdal_numpy_save",
         "gdal_numexpr"]
# The layout tellurix writes, for the GDAL peer of save_local.
OUT_OPTIONS = ["TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "COMPRESS=DEFLATE", "PREDICTOR=3",
               "BIGTIFF=YES", "NUM_THREADS=ALL_CPUS"]


def make_input(path, size, compress):
    from osgeo import gdal, osr

    opts = ["TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "INTERLEAVE=BAND", "BIGTIFF=IF_SAFER"]
    if compress:
        opts += ["COMPRESS=DEFLATE", "NUM_THREADS=ALL_CPUS"]
    ds = gdal.GetDriverByName("GTiff").Create(path, size, size, 4, gdal.GDT_UInt16, opts)
    ds.SetGeoTransform([500000, 10, 0, 4600000, 0, -10])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32633)
    ds.SetProjection(srs.ExportToWkt())
    rng = np.random.default_rng(0)
    rows = 512
    for y in range(0, size, rows):
        n = min(rows, size - y)
        yy, xx = np.mgrid[y:y + n, 0:size]
        smooth = (2000 + 1500 * np.sin(xx / 300.0) * np.cos(yy / 250.0)).astype(np.uint16)
        for b in range(4):
            noise = rng.integers(0, 200, size=(n, size), dtype=np.uint16)
            ds.GetRasterBand(b + 1).WriteArray(smooth + noise * (b + 1), 0, y)
    ds = None


def run_step(step, path, out_dir):
    import resource

    t0 = time.perf_counter()
    if step.startswith("tellurix"):
        import tellurix

        chain = tellurix.open(path).algebra("(B4 - B3) / (B4 + B3)")
        if step == "tellurix_to_memory":
            arr = chain.to_memory().data
            check = float(arr[::97, ::89].sum())
        else:
            chain.save_local(os.path.join(out_dir, "ndvi.tif"))
            check = 0.0
    else:
        from osgeo import gdal

        gdal.SetCacheMax(256 * 2**20)
        ds = gdal.Open(path)
        b3 = ds.GetRasterBand(3).ReadAsArray().astype(np.float32)
        b4 = ds.GetRasterBand(4).ReadAsArray().astype(np.float32)
        if step in ("gdal_numpy", "gdal_numpy_save"):
            arr = (b4 - b3) / (b4 + b3 + np.float32(1e-6))
            if step == "gdal_numpy_save":
                out = gdal.GetDriverByName("GTiff").Create(
                    os.path.join(out_dir, "ndvi_gdal.tif"), arr.shape[1], arr.shape[0], 1,
                    gdal.GDT_Float32, OUT_OPTIONS)
                out.SetGeoTransform(ds.GetGeoTransform())
                out.SetProjection(ds.GetProjection())
                out.GetRasterBand(1).WriteArray(arr)
                out = None
        else:
            import numexpr

            arr = numexpr.evaluate("(b4 - b3) / (b4 + b3 + 1e-6)").astype(np.float32)
        check = float(arr[::97, ::89].sum())
    elapsed = time.perf_counter() - t0
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print(json.dumps({"seconds": elapsed, "peak": peak, "check": check}))


def child(step, path, out_dir):
    out = subprocess.run([sys.executable, __file__, "--child", step, path, out_dir],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=8192)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--workdir", default=None)
    ap.add_argument("--child", nargs=3)
    args = ap.parse_args()
    if args.child:
        run_step(*args.child)
        return
    try:
        import numexpr  # noqa: F401
        steps = STEPS
    except ImportError:
        steps = STEPS[:3]
    with tempfile.TemporaryDirectory(dir=args.workdir) as tmp:
        for compress in (False, True):
            label = "DEFLATE" if compress else "uncompressed"
            path = os.path.join(tmp, f"in_{label}.tif")
            t0 = time.perf_counter()
            make_input(path, args.size, compress)
            print(f"\n== {args.size} x {args.size} x 4 UInt16, tiled 512, {label} "
                  f"(built in {time.perf_counter() - t0:.1f} s)")
            best = {}
            for step in steps:
                runs = [child(step, path, tmp) for _ in range(args.repeat)]
                runs = [r for r in runs if r]
                if not runs:
                    print(f"{step:22s} failed")
                    continue
                best[step] = min(runs, key=lambda r: r["seconds"])
                r = best[step]
                print(f"{step:22s} {r['seconds']:8.3f} s   peak {r['peak'] / 2**20:8.0f} MiB")
            for peer, step in (("gdal_numpy", "tellurix_to_memory"),
                               ("gdal_numpy_save", "tellurix_save_local")):
                if peer in best and step in best:
                    print(f"ratio {peer} / {step}: "
                          f"{best[peer]['seconds'] / best[step]['seconds']:.2f}x (above 1: tellurix faster)")
            if "gdal_numexpr" in best and "tellurix_to_memory" in best:
                print(f"ratio gdal_numexpr / tellurix_to_memory: "
                      f"{best['gdal_numexpr']['seconds'] / best['tellurix_to_memory']['seconds']:.2f}x")


if __name__ == "__main__":
    main()
