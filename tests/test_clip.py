import numpy as np
import pytest

from tellurix import _internal

IDENTITY = (0.0, 1.0, 0.0, 0.0, 0.0, 1.0)
UTM_GT = (500000.0, 10.0, 0.0, 4600000.0, 0.0, -10.0)


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]


def to_georef(ring, gt):
    return [(gt[0] + x * gt[1] + y * gt[2], gt[3] + x * gt[4] + y * gt[5]) for x, y in ring]


def comb(teeth, pitch, width):
    """Teeth of the given width every pitch columns over rows 0-5, joined by a base on rows 5-6."""
    ring = [(0.0, 6.0)]
    for k in range(teeth):
        x = k * pitch
        ring += [(x, 0.0), (x + width, 0.0), (x + width, 5.0)]
        if k + 1 < teeth:
            ring.append(((k + 1) * pitch, 5.0))
    ring += [(ring[-1][0], 6.0), (0.0, 6.0)]
    return ring


U_SHAPE = [(1, 1), (3, 1), (3, 4), (6, 4), (6, 1), (8, 1), (8, 7), (1, 7), (1, 1)]


@pytest.mark.parametrize("rings, gt, expect", [
    # corners on pixel corners: the line at y = 3 only touches the vertical edges' ends
    ([rect(2, 1, 5, 3)], IDENTITY, {1: [(2, 5)], 2: [(2, 5)]}),
    ([to_georef(rect(2, 1, 5, 3), UTM_GT)], UTM_GT, {1: [(2, 5)], 2: [(2, 5)]}),
    ([U_SHAPE], IDENTITY, {1: [(1, 3), (6, 8)], 2: [(1, 3), (6, 8)], 3: [(1, 3), (6, 8)],
                           4: [(1, 8)], 5: [(1, 8)], 6: [(1, 8)]}),
    ([rect(0.5, 0, 3.7, 1)], IDENTITY, {0: [(0, 3)]}),
    ([rect(-0.5, 0, 2.2, 1)], IDENTITY, {0: [(0, 2)]}),
    ([rect(-0.8, 0, -0.3, 1)], IDENTITY, {0: [(0, 0)]}),
    ([rect(7.5, 0, 25, 1)], IDENTITY, {0: [(7, 9)]}),
    # outside the grid: above, below, left, right
    ([rect(2, -5, 5, -1)], IDENTITY, {}),
    ([rect(2, 11, 5, 15)], IDENTITY, {}),
    ([rect(-9, 2, -2, 4)], IDENTITY, {}),
    ([rect(11, 2, 15, 4)], IDENTITY, {}),
    ([[(3, 3)]], IDENTITY, {}),
    ([[]], IDENTITY, {}),
    # overlapping, touching and separate rings form one sorted union per row
    ([rect(2, 0, 5, 1), rect(4, 0, 8, 1)], IDENTITY, {0: [(2, 8)]}),
    ([rect(6, 0, 8, 1), rect(2, 0, 5, 1)], IDENTITY, {0: [(2, 8)]}),
    ([rect(6, 0, 8, 1), rect(1, 0, 2, 1), rect(1.5, 0, 1.9, 2)], IDENTITY,
     {0: [(1, 2), (6, 8)], 1: [(1, 1)]}),
    # one ring whose pairs overlap after truncation
    ([[(1.2, 0), (3.5, 0), (3.5, 1), (3.7, 1), (3.7, 0), (6, 0), (6, 2), (1.2, 2), (1.2, 0)]],
     IDENTITY, {0: [(1, 6)], 1: [(1, 6)]}),
])
def test_ring_spans(rings, gt, expect):
    assert _internal.rasterize_rings(rings, gt, 10, 10) == expect


@pytest.mark.parametrize("teeth, pitch, tooth, spans", [
    (1024, 3, 1.5, 1024),
    (1100, 2, 1.2, 1),  # the teeth touch once truncated: one span per row
    (1100, 3, 1.5, None),
])
def test_comb_rows(teeth, pitch, tooth, spans):
    args = ([comb(teeth, pitch, tooth)], IDENTITY, pitch * teeth + 10, 10)
    if spans is None:
        with pytest.raises(RuntimeError) as err:
            _internal.rasterize_rings(*args)
        assert str(err.value) == ("Clip polygon too detailed: row 0 needs 1100 separate spans, "
                                  "more than the 1024 a row can hold")
        return
    rows = _internal.rasterize_rings(*args)
    assert sorted(rows) == list(range(6))
    assert all(len(rows[y]) == spans for y in range(5))
    assert rows[5] == [(0, int(pitch * (teeth - 1) + tooth))]


def test_two_combs_exceed_the_row_together():
    left = comb(600, 3, 1.5)
    right = [(x + 1800, y) for x, y in comb(600, 3, 1.5)]
    with pytest.raises(RuntimeError, match="row 0 needs 1200 separate spans"):
        _internal.rasterize_rings([left, right], IDENTITY, 4000, 10)


def mask_reference(image, spans):
    inside = np.zeros(image.shape, bool)
    for row, ranges in spans.items():
        for a, b in ranges:
            inside[row, max(a, 0):b + 1] = True
    return image * np.where(inside, np.float32(1), np.float32(0))


@pytest.mark.parametrize("spans", [
    {},
    {0: [(0, 6)], 2: [(1, 2), (4, 5)]},
    {1: [(2, 4), (3, 6), (5, 1)], 3: [(6, 6), (0, 0)]},  # overlapping and empty spans
])
def test_mask_keeps_inside_pixels(spans):
    rng = np.random.default_rng(5)
    image = rng.uniform(-10, 10, (4, 7)).astype(np.float32)
    image.flat[::5] = np.nan
    image.flat[3::9] = -np.inf
    with np.errstate(invalid="ignore"):
        expect = mask_reference(image, spans)
    got = _internal.apply_mask(image, spans)
    np.testing.assert_array_equal(got, expect)
    np.testing.assert_array_equal(np.signbit(got), np.signbit(expect))


def test_mask_zero_sign_and_nan_rules():
    image = np.array([[np.nan, -2.0, 3.0, np.inf, np.nan, -2.0]], np.float32)
    got = _internal.apply_mask(image, {0: [(4, 5)]})
    assert np.isnan(got[0, 0]) and np.isnan(got[0, 3]) and np.isnan(got[0, 4])
    assert got[0, 1] == 0 and np.signbit(got[0, 1])
    assert got[0, 2] == 0 and not np.signbit(got[0, 2])
    assert got[0, 5] == -2.0


def test_mask_without_span_buffer_changes_nothing():
    image = np.arange(12, dtype=np.float32).reshape(3, 4)
    np.testing.assert_array_equal(_internal.apply_mask(image, None), image)
    assert _internal.apply_mask(np.zeros((0, 4), np.float32), {}).shape == (0, 4)
