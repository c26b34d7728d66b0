import glob
import os
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tellurix
from tellurix import _internal


def last(chain):
    return _internal.chain_ops(chain)[-1]


@pytest.mark.parametrize("cls", ["Chain", "StackChain", "RasterResult", "ZoneResult", "ChunkQueue"])
def test_classes_have_no_python_constructor(cls):
    with pytest.raises(TypeError):
        getattr(tellurix, cls)()


def test_docstrings():
    assert tellurix.open.__doc__.rstrip().endswith("Open a GeoTIFF and return a lazy Chain.")
    assert tellurix.Chain.focal.__doc__.rstrip().endswith(
        "Focal (neighborhood) statistics. stat: mean/sum/min/max/std/variance/median/range.")
    assert tellurix.Chain.terrain.__doc__.rstrip().endswith(
        "Terrain analysis. metrics: slope/aspect/hillshade/tri/tpi/roughness/prof_curv/plan_curv.")
    assert tellurix.Chain.texture.__doc__.rstrip().endswith(
        "GLCM texture features. Returns 18-band raster with Haralick features.")


def test_keyword_and_positional_arguments():
    c = tellurix.open(path="x.tif")
    a = c.focal(stat="max", radius=3, shape="circle", clamp_border=False)
    b = c.focal("max", 3, "circle", False)
    assert last(a) == last(b)


@pytest.mark.parametrize("value", [b"B1 + B2", bytearray(b"B1 + B2")])
def test_bytes_accepted_for_str(value):
    assert last(tellurix.open(b"x.tif").algebra(value))["expression"] == "B1 + B2"


@pytest.mark.parametrize("value", [2.0, 2**31, -(2**31) - 1, "2"])
def test_int_arguments_refuse_floats_and_out_of_range(value):
    with pytest.raises(TypeError):
        tellurix.open("x.tif").focal("mean", value)


def test_int_arguments_accept_int32_bounds():
    assert last(tellurix.open("x.tif").focal("mean", 2**31 - 1))["radius"] == 2**31 - 1
    assert last(tellurix.open("x.tif").texture(levels=np.int32(-5)))["levels"] == -5


@pytest.mark.parametrize(
    "value,expect",
    [(True, True), (False, False), (None, False), (1, True), (0, False), (1.0, True),
     (0.0, False), (2, True), (0.5, True), (np.bool_(True), True), (np.bool_(False), False)])
def test_bool_conversion(value, expect):
    assert last(tellurix.open("x.tif").focal("mean", 1, "square", value))["clamp_border"] is expect


@pytest.mark.parametrize("value", ["yes", "", [1], object()])
def test_bool_conversion_refusals(value):
    with pytest.raises(TypeError):
        tellurix.open("x.tif").texture(log_scale=value)


def test_float_arguments_accept_ints_and_float_like():
    class FloatLike:
        def __float__(self):
            return 7.5

    o = last(tellurix.open("x.tif").reproject("EPSG:4326", 10, FloatLike(), "nearest", 0))
    assert (o["res_x"], o["res_y"], o["nodata"]) == (10.0, 7.5, 0.0)
    o = last(tellurix.open("x.tif").texture(val_min=1, val_max=np.float64(0.1)))
    assert o["val_max"] == np.float32(0.1)


def test_list_arguments_accept_sequences_but_not_strings(tmp_path):
    from conftest import write_tif

    dem = write_tif(tmp_path / "d.tif", np.zeros((4, 4), np.float32))
    assert last(tellurix.open(dem).terrain(("slope", "tpi")))["metric_mask"] == 17
    with pytest.raises(TypeError):
        tellurix.open(dem).terrain("slope")
    with pytest.raises(TypeError):
        tellurix.open("x.tif").texture(b"asm")


def _other_interpreter():
    roots = [os.path.expanduser("~/.pyenv/versions")]
    try:
        roots.insert(0, os.path.join(subprocess.check_output(["pyenv", "root"], text=True).strip(), "versions"))
    except (OSError, subprocess.CalledProcessError):
        pass
    for root in roots:
        for exe in sorted(glob.glob(os.path.join(root, "3.1[0-9]*", "bin", "python3"))):
            return exe
    for name in ("python3.11", "python3.10", "python3.12", "python3.13"):
        exe = shutil.which(name)
        if exe:
            return exe
    return None


def test_import_refused_on_other_interpreter(tmp_path):
    other = _other_interpreter()
    if other is None:
        pytest.skip("no CPython other than 3.9 on this machine")
    # A plain .so suffix is importable by every CPython version.
    shutil.copy(tellurix.__file__, tmp_path / "tellurix.so")
    script = textwrap.dedent("""
        import sys
        try:
            import tellurix
        except ImportError as e:
            print(e)
            print("tellurix" in sys.modules)
        else:
            print("imported")
    """)
    out = subprocess.run([other, "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    lines = out.stdout.strip().splitlines()
    assert lines[0].startswith("Python version mismatch: module was compiled for Python 3.9.")
    version = subprocess.check_output([other, "-c", "import sys; print(sys.version)"], text=True).strip()
    assert lines[0].endswith(", but the interpreter version is incompatible: " + version + ".")
    assert lines[1] == "False"
