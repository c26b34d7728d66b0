import math

import numpy as np
import pytest

import tellurix
from tellurix import _internal

from conftest import write_tif

GLCM = ["asm", "contrast", "correlation", "variance", "homogeneity", "sum_average",
        "sum_variance", "sum_entropy", "entropy", "diff_variance", "diff_entropy",
        "dissimilarity", "autocorrelation", "max_probability", "cluster_shade",
        "cluster_prominence", "imc1", "imc2"]


def ops(chain):
    return _internal.chain_ops(chain)


def last(chain):
    return ops(chain)[-1]


@pytest.fixture
def dem(tmp_path):
    return write_tif(tmp_path / "dem.tif", np.zeros((20, 30), np.float32),
                     gt=(500000.0, 10.0, 0.0, 4600000.0, 0.0, -20.0))


def test_open_records_path_and_touches_nothing(tmp_path):
    path = str(tmp_path / "missing.tif")
    c = tellurix.open(path)
    assert _internal.chain_path(c) == path and ops(c) == []


def test_builders_copy_and_leave_receiver_unchanged():
    base = tellurix.open("x.tif").algebra("B1")
    a = base.algebra("B2")
    b = base.clip('{"type":"Point","coordinates":[0,0]}')
    assert [o["kind"] for o in ops(base)] == [0]
    assert [o["kind"] for o in ops(a)] == [0, 0] and ops(a)[1]["expression"] == "B2"
    assert [o["kind"] for o in ops(b)] == [0, 2]
    assert ops(b)[0] == ops(base)[0]


def test_defaults_of_other_groups_stay_in_every_record():
    o = last(tellurix.open("x.tif").algebra("B1 + 2"))
    assert o["expression"] == "B1 + 2"
    assert (o["resampling"], o["nodata"], o["radius"], o["window"], o["out_bands"]) == (1, -9999.0, 1, 11, 18)
    assert (o["unit"], o["method"], o["metric_count"], o["band"]) == ("degrees", "horn", 1, 1)


@pytest.mark.parametrize(
    "kwargs,expect",
    [
        (dict(), dict(resampling=1, has_extent=False, extent=(0, 0, 0, 0), res_x=0.0, nodata=-9999.0)),
        (dict(resampling="nearest"), dict(resampling=0)),
        (dict(resampling="cubic"), dict(resampling=1)),
        (dict(resampling="Nearest"), dict(resampling=1)),
        (dict(te_ymin=5.0, te_ymax=9.0), dict(has_extent=False, extent=(0, 0, 0, 0))),
        (dict(te_xmin=1.0, te_ymin=2.0, te_xmax=3.0, te_ymax=4.0), dict(has_extent=True, extent=(1, 2, 3, 4))),
        (dict(te_xmax=3.0), dict(has_extent=True, extent=(0, 0, 3, 0))),
        (dict(res_x=30, res_y=20.5, nodata=0), dict(res_x=30.0, res_y=20.5, nodata=0.0)),
    ],
)
def test_reproject_normalisation(kwargs, expect):
    o = last(tellurix.open("x.tif").reproject("EPSG:4326", **kwargs))
    assert o["kind"] == 3 and o["target_crs"] == "EPSG:4326"
    for k, v in expect.items():
        assert o[k] == v, k


def test_reproject_nan_bound_sets_extent():
    o = last(tellurix.open("x.tif").reproject("EPSG:4326", te_xmin=float("nan")))
    assert o["has_extent"] and math.isnan(o["extent"][0])


def test_reproject_positional_int_is_res_x():
    assert last(tellurix.open("x.tif").reproject("EPSG:3857", 30))["res_x"] == 30.0


@pytest.mark.parametrize(
    "stat,code", [("mean", 0), ("sum", 1), ("min", 2), ("max", 3), ("std", 4), ("variance", 5),
                  ("median", 6), ("range", 7)])
def test_focal_stat_codes(stat, code):
    o = last(tellurix.open("x.tif").focal(stat, 0, "circle", False))
    assert (o["kind"], o["stat"], o["radius"], o["shape"], o["clamp_border"]) == (4, code, 0, 1, False)


@pytest.mark.parametrize(
    "args,message",
    [
        (("Mean",), "Unknown focal stat: Mean"),
        (("mean", 1, "Square"), "Unknown focal shape: Square"),
        (("avg", 1, "hexagon"), "Unknown focal stat: avg"),  # stat is checked first
    ],
)
def test_focal_errors(args, message):
    c = tellurix.open("x.tif")
    with pytest.raises(RuntimeError) as e:
        c.focal(*args)
    assert str(e.value) == message
    assert ops(c) == []


def test_terrain_defaults_and_counts(dem):
    o = last(tellurix.open(dem).terrain())
    assert (o["kind"], o["metrics"], o["metric_mask"], o["metric_count"]) == (5, ["slope"], 1, 1)
    assert (o["cell_size_x"], o["cell_size_y"]) == (10.0, 20.0)
    o = last(tellurix.open(dem).terrain(["slope", "slope"]))
    assert (o["metric_mask"], o["metric_count"]) == (1, 2)
    names = ["slope", "aspect", "hillshade", "tri", "tpi", "roughness", "prof_curv", "plan_curv",
             "total_curv"]
    o = last(tellurix.open(dem).terrain(names, "percent", 90, 30.5, "zevenbergen"))
    assert (o["metric_mask"], o["metric_count"]) == (511, 9)
    assert (o["unit"], o["sun_azimuth"], o["sun_altitude"], o["method"]) == ("percent", 90.0, 30.5, "zevenbergen")


def test_terrain_errors(dem, tmp_path):
    with pytest.raises(RuntimeError) as e:
        tellurix.open(dem).terrain(["slope", "Slope"])
    assert str(e.value) == "Unknown terrain metric: Slope"
    missing = str(tmp_path / "nope.tif")
    with pytest.raises(RuntimeError) as e:
        tellurix.open(missing).terrain()
    assert str(e.value) == "Cannot open: " + missing


def test_terrain_geographic_cell_size_at_latitude_60(tmp_path):
    from osgeo import osr

    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    # 10 rows of 0.01 degrees centred on latitude 60
    gt = (10.0, 0.002, 0.0, 60.05, 0.0, -0.01)
    path = write_tif(tmp_path / "geo.tif", np.zeros((10, 10), np.float32), gt=gt, wkt=srs.ExportToWkt())
    o = last(tellurix.open(path).terrain())
    assert o["cell_size_x"] == pytest.approx(0.5 * 111320 * 0.002, rel=1e-6)
    assert o["cell_size_y"] == pytest.approx(111320 * 0.01, rel=1e-6)


def test_terrain_rotated_geotransform_cell_size(real_file):
    # rotated.tif has a rotated geotransform: cell sizes combine both terms
    from osgeo import gdal

    path = real_file("rotated.tif")
    gt = gdal.Open(path).GetGeoTransform()
    o = last(tellurix.open(path).terrain())
    assert o["cell_size_x"] == pytest.approx(math.hypot(gt[1], gt[4]), rel=1e-6)
    assert o["cell_size_y"] == pytest.approx(math.hypot(gt[2], gt[5]), rel=1e-6)


@pytest.mark.parametrize(
    "window,expect", [(10, 11), (11, 11), (0, 1), (-4, -3), (-3, -3)])
def test_texture_window_made_odd(window, expect):
    assert last(tellurix.open("x.tif").texture(window=window))["window"] == expect


@pytest.mark.parametrize(
    "mode,averaged,bands", [("separate", False, 72), ("average", True, 18), ("Separate", True, 18),
                            ("", True, 18)])
def test_texture_direction_modes(mode, averaged, bands):
    o = last(tellurix.open("x.tif").texture(direction_mode=mode))
    assert (o["averaged"], o["out_bands"]) == (averaged, bands)


def test_texture_features_and_range():
    o = last(tellurix.open("x.tif").texture())
    assert o["features"] == GLCM and o["auto_range"] and o["levels"] == 32
    o = last(tellurix.open("x.tif").texture(["entropy", "asm"], 5, 64, "average", True, 0.0, 255.0))
    assert o["features"] == ["entropy", "asm"]
    assert (o["auto_range"], o["log_scale"], o["val_min"], o["val_max"], o["levels"]) == (False, True, 0.0, 255.0, 64)
    assert last(tellurix.open("x.tif").texture(val_min=float("nan"), val_max=float("nan")))["auto_range"] is False
    with pytest.raises(RuntimeError) as e:
        tellurix.open("x.tif").texture(["asm", "ASM"])
    assert str(e.value) == "Unknown GLCM feature: ASM"
