import numpy as np
import pytest
from scipy import ndimage

from tellurix import _internal

STATS = {
    "mean": np.mean,
    "sum": np.sum,
    "min": np.min,
    "max": np.max,
    "std": lambda v: np.std(v, ddof=1) if v.size > 1 else 0.0,
    "variance": lambda v: np.var(v, ddof=1) if v.size > 1 else 0.0,
    "range": np.ptp,
}


def footprint(radius, shape):
    d = np.arange(-radius, radius + 1)
    if shape == "square":
        return np.ones((d.size, d.size), bool)
    return d[:, None] ** 2 + d[None, :] ** 2 <= radius ** 2


def focal(image, radius, stat, shape="square"):
    """Runs the focal kernel on image with its edge rows repeated as halo."""
    padded = np.pad(image, ((max(radius, 0),) * 2, (0, 0)), mode="edge")
    return _internal.focal_kernel(padded.astype(np.float32), radius, stat, shape)


def reference(image, radius, func, shape="square"):
    return ndimage.generic_filter(image.astype(np.float64), func,
                                  footprint=footprint(radius, shape), mode="nearest")


@pytest.fixture(scope="module")
def image():
    # DEM-like magnitudes with small local spread: sums must not lose the spread.
    rng = np.random.default_rng(3)
    return (1000.0 + rng.normal(0, 5, (37, 45))).astype(np.float32)


@pytest.mark.parametrize("radius,shape", [(2, "square"), (2, "circle"), (15, "circle"),
                                          (4, "square"), (4, "circle"), (0, "square")])
@pytest.mark.parametrize("stat", list(STATS))
def test_statistic_matches_scipy_with_edge_replication(image, radius, shape, stat):
    got = focal(image, radius, stat, shape)
    want = reference(image, radius, STATS[stat], shape)
    assert got.shape == image.shape
    np.testing.assert_allclose(got, want, rtol=2e-5, atol=2e-3)


def test_window_sizes_and_sample_std():
    ones = np.ones((9, 9), np.float32)
    assert focal(ones, 2, "sum")[4, 4] == 25
    assert focal(ones, 2, "sum", "circle")[4, 4] == 13
    assert focal(ones, 1, "sum", "circle")[4, 4] == 5
    nine = np.arange(1, 10, dtype=np.float32).reshape(3, 3)
    assert focal(nine, 1, "std")[1, 1] == pytest.approx(np.sqrt(60 / 8), rel=1e-6)


def test_first_row_and_column_repeat_the_edge():
    img = np.arange(6 * 7, dtype=np.float32).reshape(6, 7) ** 1.5
    got = focal(img, 2, "mean")
    # rows -2, -1 and columns -2, -1 repeat row 0 and column 0
    window = img[np.clip(np.arange(-2, 3), 0, 5)][:, np.clip(np.arange(-2, 3), 0, 6)]
    assert got[0, 0] == pytest.approx(window.mean(), rel=1e-6)
    assert got[0, 3] == pytest.approx(img[[0, 0, 0, 1, 2], 1:6].mean(), rel=1e-6)


@pytest.mark.parametrize("shape", ["square", "circle"])
def test_radius_one_median_is_exact_over_all_nine_cells(image, shape):
    want = ndimage.median_filter(image, size=3, mode="nearest")
    np.testing.assert_array_equal(focal(image, 1, "median", shape), want)


@pytest.mark.parametrize("radius,shape", [(2, "square"), (3, "circle"), (4, "square"),
                                          (6, "circle")])
def test_histogram_median_is_centre_of_the_bin_holding_the_lower_median(image, radius, shape):
    got = focal(image, radius, "median", shape).astype(np.float64)
    fp = footprint(radius, shape)
    k = (fp.sum() + 1) // 2
    lower = ndimage.generic_filter(image.astype(np.float64), lambda v: np.sort(v)[k - 1],
                                   footprint=fp, mode="nearest")
    lo = ndimage.minimum_filter(image, footprint=fp, mode="nearest").astype(np.float64)
    span = ndimage.maximum_filter(image, footprint=fp, mode="nearest") - lo
    # a bin centre: lo + span * (bin + 0.5) / 256, within half a bin of the lower median
    bins = (got - lo) / span * 256 - 0.5
    np.testing.assert_allclose(bins, np.round(bins), atol=1e-2)
    assert np.all(np.abs(got - lower) <= span / 512 * 1.001 + 1e-4)


@pytest.mark.parametrize("radius", [0, 1, 2, 4])
def test_constant_window(radius):
    img = np.full((11, 12), 7.25, np.float32)
    for stat, want in [("mean", 7.25), ("min", 7.25), ("max", 7.25), ("median", 7.25),
                       ("std", 0.0), ("variance", 0.0), ("range", 0.0)]:
        np.testing.assert_allclose(focal(img, radius, stat), want, atol=1e-6)


def test_nan_propagates_into_sums_and_is_skipped_by_extremes(image):
    img = image.copy()
    img[10, 20] = np.nan
    mean = focal(img, 2, "mean", "circle")
    np.testing.assert_array_equal(np.isnan(mean), ~np.isfinite(reference(img, 2, np.mean, "circle")))
    np.testing.assert_allclose(focal(img, 2, "min", "circle"),
                               reference(img, 2, np.nanmin, "circle"), rtol=1e-6)
    np.testing.assert_allclose(focal(img, 3, "max"), reference(img, 3, np.nanmax), rtol=1e-6)
