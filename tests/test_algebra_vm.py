import numpy as np
import pytest

from tellurix import _internal

(ADD, SUB, MUL, DIV, LOAD, PUSH, GT, LT, GE, LE, EQ, NE, AND, OR, NOT, SELECT, BETWEEN, CLAMP,
 MIN, MAX) = range(20)
BIAS = np.float32(1e-6)


def run(program, bands, pixels=None):
    bands = [np.asarray(b, np.float32) for b in bands]
    if pixels is None:
        pixels = len(bands[0])
    return _internal.raster_algebra(program, bands, pixels)


def loads(n):
    return [(LOAD, 0.0, k) for k in range(n)]


def fma_ref(a, b, c):
    """Single rounding of b * a + c (float32 products are exact in float64)."""
    exact = b.astype(np.float64) * a.astype(np.float64) + c.astype(np.float64)
    return exact.astype(np.float32)


ARITY = {NOT: 1, SELECT: 3, BETWEEN: 3, CLAMP: 3}
REFERENCE = {
    ADD: lambda l, r: l + r,
    SUB: lambda l, r: l - r,
    MUL: lambda l, r: l * r,
    DIV: lambda l, r: l / (r + BIAS),
    GT: lambda l, r: l > r,
    LT: lambda l, r: l < r,
    GE: lambda l, r: l >= r,
    LE: lambda l, r: l <= r,
    EQ: lambda l, r: l == r,
    NE: lambda l, r: l != r,
    AND: lambda l, r: l * r,
    OR: np.fmax,
    NOT: lambda t: np.float32(1) - t,
    SELECT: lambda a, b, c: fma_ref(a, b, c * (np.float32(1) - a)),
    BETWEEN: lambda a, lo, hi: (a >= lo) & (a <= hi),
    CLAMP: lambda a, lo, hi: np.fmax(lo, np.fmin(a, hi)),
    MIN: np.fmin,
    MAX: np.fmax,
}


def operands(n, count, seed):
    """Small integers (so comparisons see equal values), zeros, NaNs and infinities."""
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(count):
        v = rng.integers(-3, 4, n).astype(np.float32) * np.float32(0.5)
        special = rng.random(n)
        v[special < 0.08] = np.nan
        v[(special >= 0.08) & (special < 0.12)] = np.inf
        out.append(v)
    return out


@pytest.mark.parametrize("pixels", [1024, 1027, 3])
@pytest.mark.parametrize("code", sorted(REFERENCE))
def test_every_opcode_matches_numpy(code, pixels):
    arity = ARITY.get(code, 2)
    bands = operands(pixels, arity, seed=code)
    with np.errstate(all="ignore"):
        expect = np.asarray(REFERENCE[code](*bands), np.float32)
    got = run(loads(arity) + [(code, 0.0, -1)], bands)
    # approximate device division: a few ulp
    np.testing.assert_allclose(got, expect, rtol=1e-6 if code == DIV else 0, atol=0)


def test_ndvi_program_from_compiler():
    rng = np.random.default_rng(3)
    b3, b4 = (rng.uniform(0, 1000, 70003).astype(np.float32) for _ in range(2))
    b4[:5] = 0
    b3[:5] = 0
    program, bands = _internal.compile_expression("(B4 - B3) / (B4 + B3)")
    assert bands == [3, 2]
    got = run(program, [b4, b3])
    np.testing.assert_allclose(got, (b4 - b3) / ((b4 + b3) + BIAS), rtol=1e-6)
    assert np.all(got[:5] == 0)


@pytest.mark.parametrize("program, values, expect", [
    # division by zero is tamed by the bias: about L * 1e6
    ([*loads(2), (DIV, 0.0, -1)], [5.0, 0.0], 5.0 / BIAS),
    ([*loads(2), (DIV, 0.0, -1)], [5.0, -BIAS], np.inf),
    ([*loads(2), (NE, 0.0, -1)], [np.nan, 1.0], 1.0),
    ([*loads(2), (EQ, 0.0, -1)], [np.nan, np.nan], 0.0),
    ([*loads(2), (GE, 0.0, -1)], [np.nan, 1.0], 0.0),
    ([*loads(2), (LT, 0.0, -1)], [1.0, np.nan], 0.0),
    ([*loads(2), (MAX, 0.0, -1)], [np.nan, 3.0], 3.0),
    ([*loads(2), (MIN, 0.0, -1)], [3.0, np.nan], 3.0),
    ([*loads(3), (CLAMP, 0.0, -1)], [np.nan, 1.0, 5.0], 5.0),
    ([*loads(3), (SELECT, 0.0, -1)], [0.5, 2.0, 4.0], 3.0),
    ([*loads(3), (SELECT, 0.0, -1)], [1.0, 2.0, 4.0], 2.0),
    ([*loads(3), (SELECT, 0.0, -1)], [1.0, 2.0, np.inf], np.nan),
    ([*loads(3), (BETWEEN, 0.0, -1)], [2.0, 2.0, 2.0], 1.0),
    ([*loads(2), (ADD, 0.0, -1)], [np.nan, 1.0], np.nan),
    # denormal results are flushed to zero
    ([*loads(2), (MUL, 0.0, -1)], [1e-38, 0.01], 0.0),
    # leftovers: the bottom entry is the result
    (loads(2), [7.0, 9.0], 7.0),
    # unknown opcodes do nothing
    ([(PUSH, 2.0, -1), (20, 0.0, -1), (-1, 0.0, -1)], [0.0], 2.0),
    ([], [4.0], 0.0),
])
@pytest.mark.parametrize("pixels", [8, 7])
def test_edge_cases(program, values, expect, pixels):
    bands = [np.full(pixels, v, np.float32) for v in values]
    got = run(program, bands)
    np.testing.assert_allclose(got, np.full(pixels, expect, np.float32), rtol=1e-6)


def test_full_stack_depth():
    # 24 entries live at once, on the vector path and the scalar tail
    bands = [np.arange(k, k + 11, dtype=np.float32) for k in range(4)]
    program = [(LOAD, 0.0, k % 4) for k in range(24)] + [(SUB, 0.0, -1)] * 23
    acc = bands[23 % 4]
    for k in range(22, -1, -1):  # v0 - (v1 - (... - (v22 - v23)))
        acc = bands[k % 4] - acc
    np.testing.assert_array_equal(run(program, bands), acc)


def test_zero_pixels_and_constant_only_program():
    assert run([(PUSH, 1.0, -1)], [], pixels=0).shape == (0,)
    np.testing.assert_array_equal(run([(PUSH, 1.5, -1)], [], pixels=5), np.full(5, 1.5, np.float32))
