import os
import subprocess
import sys

import numpy as np
import pytest

import tellurix
from tellurix import _internal


def test_device_info_reports_backend():
    info = tellurix.device_info()
    assert info["backend"] in ("cpu", "cuda")
    assert info["requested"] in ("auto", "cpu", "cuda")
    assert info["total_memory"] >= info["free_memory"] > 0
    assert info["device"]


@pytest.mark.parametrize("n", [0, 1, 5, 4099])
def test_selftest_kernel_through_pinned_and_device_memory(n):
    x = np.linspace(-3, 3, n).astype(np.float32)
    np.testing.assert_allclose(_internal.scale_offset(x, 2.5, -1.0), x * 2.5 - 1.0, rtol=1e-6)


def _bilinear_reference(img, x, y):
    """CUDA linear filtering with clamp addressing, unnormalised coordinates."""
    h, w = img.shape
    xb, yb = x - 0.5, y - 0.5
    i, j = np.floor(xb), np.floor(yb)
    a, b = xb - i, yb - j

    def t(ii, jj):
        return img[np.clip(jj, 0, h - 1).astype(int), np.clip(ii, 0, w - 1).astype(int)]

    return ((1 - a) * (1 - b) * t(i, j) + a * (1 - b) * t(i + 1, j) + (1 - a) * b * t(i, j + 1)
            + a * b * t(i + 1, j + 1))


def test_texture_sampler_point_and_linear():
    if tellurix.device_info()["backend"] != "cpu":
        pytest.skip("software sampler runs on the CPU backend")
    rng = np.random.default_rng(1)
    img = rng.uniform(-5, 5, (7, 9)).astype(np.float32)
    xs = rng.uniform(-2, 11, 500).astype(np.float32)
    ys = rng.uniform(-2, 9, 500).astype(np.float32)
    point = _internal.sample_texture(img, xs, ys, False)
    expect = img[np.clip(np.floor(ys), 0, 6).astype(int), np.clip(np.floor(xs), 0, 8).astype(int)]
    np.testing.assert_array_equal(point, expect)
    lin = _internal.sample_texture(img, xs, ys, True)
    np.testing.assert_allclose(lin, _bilinear_reference(img.astype(np.float64), xs, ys), atol=1e-5)
    # texel centres return the texel itself; NaN coordinates clamp instead of failing
    cx = np.array([0.5, 8.5, 3.5], np.float32)
    cy = np.array([0.5, 6.5, 2.5], np.float32)
    np.testing.assert_array_equal(_internal.sample_texture(img, cx, cy, True), [img[0, 0], img[6, 8], img[2, 3]])
    nan = np.array([np.nan], np.float32)
    assert _internal.sample_texture(img, nan, nan, False)[0] == img[0, 0]


def _run_with_device(value, code):
    env = dict(os.environ, TELLURIX_DEVICE=value)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)


def test_requested_cuda_without_device_fails_at_first_execution():
    if tellurix.device_info()["backend"] == "cuda":
        pytest.skip("a CUDA device is present")
    code = ("import tellurix, numpy as np\n"
            "print(tellurix.device_info()['backend'])\n"
            "try:\n"
            "    tellurix._internal.scale_offset(np.ones(3, np.float32), 1, 0)\n"
            "except RuntimeError as e:\n"
            "    print(e)\n")
    out = _run_with_device("cuda", code)
    lines = out.stdout.splitlines()
    assert lines[0] == "cpu", out.stderr
    assert lines[1].startswith("CUDA error: ")


def test_unknown_device_value_is_reported():
    code = ("import tellurix, numpy as np\n"
            "try:\n"
            "    tellurix._internal.scale_offset(np.ones(3, np.float32), 1, 0)\n"
            "except RuntimeError as e:\n"
            "    print(e)\n")
    out = _run_with_device("gpu", code)
    assert out.stdout.strip() == "TELLURIX_DEVICE must be auto, cpu or cuda, not: gpu"


def test_cpu_backend_can_be_forced():
    out = _run_with_device("cpu", "import tellurix; print(tellurix.device_info()['backend'])")
    assert out.stdout.strip() == "cpu"
