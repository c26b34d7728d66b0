import numpy as np
import pytest

from tellurix import _internal

ADD, SUB, MUL, DIV, LOAD, PUSH, GT, LT, GE, LE, EQ, NE = range(12)


def load(slot):
    return (LOAD, 0.0, slot)


def push(v):
    return (PUSH, float(np.float32(v)), -1)


def op(code):
    return (code, 0.0, -1)


@pytest.mark.parametrize("expr, program, bands", [
    ("(B4 - B3) / (B4 + B3)",
     [load(0), load(1), op(SUB), load(0), load(1), op(ADD), op(DIV)], [3, 2]),
    ("B1 * 2 + B2 * 3",
     [load(0), push(2), op(MUL), load(1), push(3), op(MUL), op(ADD)], [0, 1]),
    ("B3 + B3 * B1", [load(0), load(0), load(1), op(MUL), op(ADD)], [2, 0]),
    ("B1 - B2 - B3", [load(0), load(1), op(SUB), load(2), op(SUB)], [0, 1, 2]),
    ("B12abc", [load(0)], [11]),
    ("B2 Bx b1", [load(0)], [1]),
    ("5", [push(5)], []),
    ("1e+5", [push(1), push(5), op(ADD)], []),
    # comparisons bind looser than arithmetic, relational tighter than equality
    ("B1 + 1 > B2 * 2", [load(0), push(1), op(ADD), load(1), push(2), op(MUL), op(GT)], [0, 1]),
    ("B1 < 2 == B2 >= 3", [load(0), push(2), op(LT), load(1), push(3), op(GE), op(EQ)], [0, 1]),
    ("B1 != B2 == 0", [load(0), load(1), op(NE), push(0), op(EQ)], [0, 1]),
    ("B1 <= B2 > 1", [load(0), load(1), op(LE), push(1), op(GT)], [0, 1]),
])
def test_compiled_programs(expr, program, bands):
    assert _internal.compile_expression(expr) == (program, bands)


def test_band_list_passed_in_is_extended():
    program, bands = _internal.compile_expression("B2 + B5", [4])
    assert bands == [4, 1]
    assert program == [load(1), load(0), op(ADD)]


@pytest.mark.parametrize("expr, tokens", [
    ("B1+B2", ["B1", "+", "B2"]),
    ("B1 + B2", ["B1", "+", "B2"]),
    ("B1>=2", ["B1", ">=", "2"]),
    ("B1 > = 2", ["B1", ">=", "2"]),
    ("a<=b!=c", ["a", "<=", "b", "!=", "c"]),
    ("===", ["==", "="]),
    ("1e5", ["1e5"]),
    ("1e+5", ["1e", "+", "5"]),
    ("max(B1,B2)", ["max", "(", "B1", ",", "B2", ")"]),
    ("B1\t*\nB2\r\v\f", ["B1", "*", "B2"]),
    ("", []),
])
def test_tokens_and_merging(expr, tokens):
    assert _internal.tokenize(expr) == tokens


@pytest.mark.parametrize("literal, value", [
    ("1e5", 100000.0), ("0x10", 16.0), (".5", 0.5), ("5.", 5.0), ("2abc", 2.0),
    ("1.5.2", 1.5), ("0x1p3", 8.0), ("3.14159", np.float32(3.14159)),
])
def test_literal_conversion(literal, value):
    program, _ = _internal.compile_expression(literal)
    assert program == [push(value)]


@pytest.mark.parametrize("expr, kind, message", [
    (".", ValueError, "stof"),
    ("B1 + .e5", ValueError, "stof"),
    ("0." + "0" * 49 + "1", IndexError, "stof"),  # 1e-50 underflows
    ("1e39", IndexError, "stof"),
    ("B99999999999", IndexError, "stoi"),
])
def test_conversion_errors(expr, kind, message):
    with pytest.raises(kind) as err:
        _internal.compile_expression(expr)
    assert str(err.value) == message


def test_minus_ends_a_literal():
    # "-" is an operator byte, so 1e-50 is 1e minus 50, not an underflowing literal
    assert _internal.compile_expression("1e-50")[0] == [push(1), push(50), op(SUB)]


@pytest.mark.parametrize("expr", ["(B1 + B2", "B1 + B2)", "((B1 + B2)))", "B1 + (B2"])
def test_unbalanced_parentheses_are_tolerated(expr):
    assert _internal.compile_expression(expr) == _internal.compile_expression("B1 + B2")


def nested(depth):
    """B1+(B1+(...)) whose evaluation holds depth values at once."""
    return "B1+(" * (depth - 1) + "B1" + ")" * (depth - 1)


def test_deepest_accepted_program():
    program, _ = _internal.compile_expression(nested(24))
    assert [p[0] for p in program] == [LOAD] * 24 + [ADD] * 23


@pytest.mark.parametrize("expr, reason", [
    ("", "(no value to compute)"),
    ("()", "(no value to compute)"),
    ("b1", "(no value to compute)"),
    ("B1 +", "(operator + lacks an operand)"),
    ("- B1", "(operator - lacks an operand)"),
    ("B1 * ()", "(operator * lacks an operand)"),
    ("B1 + Bx", "(operator + lacks an operand)"),
    ("(B1)(B2)", "(operands without an operator)"),
    ("B1 B2", "(operands without an operator)"),
    ("max(B1, B2)", "(operands without an operator)"),
    (nested(25), "(needs more than 24 stack entries)"),
])
def test_unusable_programs_are_refused(expr, reason):
    with pytest.raises(RuntimeError) as err:
        _internal.compile_expression(expr)
    assert str(err.value) == f"Invalid expression {reason}: {expr}"
