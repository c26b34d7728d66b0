import json

import numpy as np
import pytest
from osgeo import osr

import tellurix
from tellurix import _internal

from conftest import utm_wkt, write_tif

ADD, SUB, MUL, DIV, LOAD, PUSH = range(6)
GT = (500000.0, 10.0, 0.0, 4600000.0, 0.0, -10.0)
W, H = 53, 37
NO_OP = ("Chain must contain at least one algebra(), focal(), terrain(), texture(), or "
         "zonal_stats() operation.")


@pytest.fixture
def src(tmp_path):
    data = np.zeros((4, H, W), np.float32)
    return write_tif(tmp_path / "src.tif", data, gt=GT)


def polygon(*rings):
    return json.dumps({"type": "Polygon", "coordinates": [list(map(list, r)) for r in rings]})


def georef(ring, gt=GT):
    """Pixel-coordinate vertices to georeferenced ones."""
    return [(gt[0] + x * gt[1] + y * gt[2], gt[3] + x * gt[4] + y * gt[5]) for x, y in ring]


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]


def test_algebra_plan(src):
    plan = _internal.compile_plan(tellurix.open(src).algebra("(B4 - B3) / (B4 + B3)"))
    assert plan["bands"] == [3, 2]
    assert [p[:3:2] for p in plan["program"]] == [
        (LOAD, 0), (LOAD, 1), (SUB, -1), (LOAD, 0), (LOAD, 1), (ADD, -1), (DIV, -1)]
    assert not plan["has_clip"] and plan["clip_spans"] == {}
    assert not (plan["has_reproject"] or plan["has_focal"] or plan["has_terrain"]
                or plan["has_texture"] or plan["has_zonal"])
    assert plan["output_band_count"] == 1
    grid = plan["target_grid"]
    assert (grid["width"], grid["height"], grid["geotransform"]) == (0, 0, [0, 1, 0, 0, 0, -1])
    assert grid["layout"] == (512, 512, False, 0, 1, 1, "BAND", "NONE", 1)


@pytest.mark.parametrize("expressions, program, bands", [
    (["5"], [(PUSH, 5.0, -1)], [0]),
    (["B2 * 2", "B4 + B1"], [(LOAD, 0.0, 1), (LOAD, 0.0, 2), (ADD, 0.0, -1)], [1, 3, 0]),
])
def test_band_list(src, expressions, program, bands):
    chain = tellurix.open(src)
    for e in expressions:
        chain = chain.algebra(e)
    plan = _internal.compile_plan(chain)
    assert (plan["program"], plan["bands"]) == (program, bands)


@pytest.mark.parametrize("expression, band", [("B1 + B5", 5), ("B0 * 2", 0), ("B2147483647", 2147483647)])
def test_band_out_of_range(src, expression, band):
    with pytest.raises(RuntimeError) as err:
        _internal.compile_plan(tellurix.open(src).algebra(expression))
    assert str(err.value) == f"Band out of range (the source has 4 bands, numbered from 1): B{band}"


@pytest.mark.parametrize("build", [
    lambda c: c,
    lambda c: c.clip(polygon(rect(0, 0, 1, 1))),
    lambda c: c.reproject("EPSG:4326"),
])
def test_chain_without_computation_is_refused(src, build):
    with pytest.raises(RuntimeError) as err:
        _internal.compile_plan(build(tellurix.open(src)))
    assert str(err.value) == NO_OP


@pytest.mark.parametrize("build, count, flag", [
    (lambda c: c.focal("max", 2), 1, "has_focal"),
    (lambda c: c.terrain(["slope", "aspect", "slope"]), 3, "has_terrain"),
    (lambda c: c.texture(), 18, "has_texture"),
    (lambda c: c.texture(direction_mode="separate"), 72, "has_texture"),
    (lambda c: c.terrain().focal(), 1, "has_focal"),
])
def test_operator_records(src, build, count, flag):
    plan = _internal.compile_plan(build(tellurix.open(src)))
    assert plan[flag] and plan["output_band_count"] == count
    assert plan["bands"] == [0] and plan["program"] == []


def test_zonal_record_counts_as_computation(src):
    plan = _internal.compile_plan(tellurix.open(src), zonal=polygon(rect(0, 0, 1, 1)))
    assert plan["has_zonal"] and plan["bands"] == [0]


@pytest.mark.parametrize("geojsons, spans", [
    ([polygon(georef(rect(2, 1, 5, 3)))], {1: [(2, 5)], 2: [(2, 5)]}),
    # a hole is never cut out
    ([polygon(georef(rect(2, 1, 9, 4)), georef(rect(4, 2, 6, 3)))],
     {1: [(2, 9)], 2: [(2, 9)], 3: [(2, 9)]}),
    # overlapping members of a MultiPolygon, and a second clip, form a union
    ([json.dumps({"type": "MultiPolygon", "coordinates": [
        [list(map(list, georef(rect(2, 1, 5, 2))))], [list(map(list, georef(rect(4, 1, 8, 3))))]]})],
     {1: [(2, 8)], 2: [(4, 8)]}),
    ([polygon(georef(rect(2, 1, 5, 2))), polygon(georef(rect(9, 1, 12, 2)))], {1: [(2, 5), (9, 12)]}),
    # geometries other than polygons, and empty polygons, add nothing
    ([json.dumps({"type": "Point", "coordinates": list(georef([(3, 3)])[0])})], {}),
    ([json.dumps({"type": "LineString", "coordinates": [list(p) for p in georef(rect(2, 1, 5, 3))]})], {}),
    ([json.dumps({"type": "Polygon", "coordinates": [[]]})], {}),
    ([json.dumps({"type": "MultiPolygon", "coordinates": []})], {}),
])
def test_clip_spans(src, geojsons, spans):
    chain = tellurix.open(src).algebra("B1")
    for g in geojsons:
        chain = chain.clip(g)
    plan = _internal.compile_plan(chain)
    assert plan["has_clip"] and plan["clip_spans"] == spans


def test_invalid_geojson(src):
    with pytest.raises(RuntimeError) as err:
        _internal.compile_plan(tellurix.open(src).algebra("B1").clip("{not json"))
    assert str(err.value) == "Invalid GeoJSON for clip operation."


def test_clip_is_rasterized_on_the_reprojection_grid(src):
    # the polygon is given in the target CRS and placed on the target grid,
    # even though reproject was recorded last
    grid = _internal.target_grid(tellurix.open(src).reproject("EPSG:32632", 20, 20))
    ring = georef(rect(2, 3, 20, 12), grid["geotransform"])
    chain = tellurix.open(src).clip(polygon(ring)).algebra("B1").reproject("EPSG:32632", 20, 20)
    plan = _internal.compile_plan(chain)
    assert plan["has_reproject"] and plan["target_grid"] == grid
    assert plan["clip_spans"] == {y: [(2, 20)] for y in range(3, 12)}


# Target grid ------------------------------------------------------------------------------

def corner_extent(target):
    s, t = osr.SpatialReference(), osr.SpatialReference()
    s.ImportFromWkt(utm_wkt())
    t.SetFromUserInput(target)
    for r in (s, t):
        r.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    corners = [(GT[0] + c * GT[1] + r * GT[2], GT[3] + c * GT[4] + r * GT[5])
               for c, r in ((0, 0), (W, 0), (0, H), (W, H))]
    pts = osr.CoordinateTransformation(s, t).TransformPoints(corners)
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return min(xs), min(ys), max(xs), max(ys), t.ExportToWkt()


def half_away(v):
    return max(1, int(np.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1))


def test_target_grid_utm_to_geographic(src):
    xmin, ymin, xmax, ymax, wkt = corner_extent("EPSG:4326")
    grid = _internal.target_grid(tellurix.open(src).reproject("EPSG:4326"))
    resx, resy = (xmax - xmin) / W, (ymax - ymin) / H
    assert (grid["width"], grid["height"]) == (W, H)
    np.testing.assert_allclose(grid["geotransform"], [xmin, resx, 0, ymax, 0, -resy], rtol=1e-12)
    assert grid["wkt"] == wkt
    assert grid["layout"] == (512, 512, True, 6, 4, 1, "BAND", "NONE", 1)


@pytest.mark.parametrize("kwargs", [
    dict(res_x=0.0001, res_y=0.00015),
    dict(res_x=0.0001, res_y=0),  # one resolution missing: both derived
    dict(te_xmin=14.9, te_ymin=41.5, te_xmax=15.1, te_ymax=41.6),
    dict(te_xmin=14.9, te_ymin=41.5, te_xmax=15.1, te_ymax=41.6, res_x=0.003, res_y=0.003),
    dict(te_ymin=41.5, te_ymax=41.6, res_x=0.0001, res_y=0.0001),  # extent ignored
    dict(te_xmin=15.0, te_ymin=41.0, te_xmax=14.0, te_ymax=42.0, res_x=0.1, res_y=0.1),
])
def test_target_grid_resolution_and_extent(src, kwargs):
    xmin, ymin, xmax, ymax, _ = corner_extent("EPSG:4326")
    if kwargs.get("te_xmin", 0) or kwargs.get("te_xmax", 0):
        xmin, ymin, xmax, ymax = (kwargs[k] for k in ("te_xmin", "te_ymin", "te_xmax", "te_ymax"))
    resx, resy = kwargs.get("res_x", 0), kwargs.get("res_y", 0)
    if resx <= 0 or resy <= 0:
        resx, resy = (xmax - xmin) / W, (ymax - ymin) / H
    grid = _internal.target_grid(tellurix.open(src).reproject("EPSG:4326", **kwargs))
    assert grid["width"] == half_away((xmax - xmin) / resx)
    assert grid["height"] == half_away((ymax - ymin) / resy)
    np.testing.assert_allclose(grid["geotransform"], [xmin, resx, 0, ymax, 0, -resy], rtol=1e-12)


def test_target_grid_errors(src, tmp_path):
    with pytest.raises(RuntimeError) as err:
        _internal.target_grid(tellurix.open(src).reproject("EPSG:999999"))
    assert str(err.value) == "Invalid target CRS: EPSG:999999"
    bare = write_tif(tmp_path / "bare.tif", np.zeros((3, 3), np.float32), wkt="")
    with pytest.raises(RuntimeError) as err:
        _internal.compile_plan(tellurix.open(bare).algebra("B1").reproject("EPSG:4326"))
    assert str(err.value) == "Cannot create forward coordinate transformation."
