// Per-opcode arithmetic of the algebra machine, shared by the device kernel and
// the CPU tile interpreter, and the opcode table that drives both.
#pragma once

#include <cmath>
#include <cstdint>

#include "device/hd.hpp"
#include "kernels/instruction.hpp"

namespace tlx::alg {

// The float nearest to 1e-6 (bits 0x358637BD): keeps a zero divisor finite.
inline constexpr float kDivBias = 1e-6f;

TLX_HD float truth(bool b) { return b ? 1.0f : 0.0f; }

struct Add { TLX_HD float operator()(float l, float r) const { return l + r; } };
struct Sub { TLX_HD float operator()(float l, float r) const { return l - r; } };
struct Mul { TLX_HD float operator()(float l, float r) const { return l * r; } };
struct Div { TLX_HD float operator()(float l, float r) const { return l / (r + kDivBias); } };
struct Gt { TLX_HD float operator()(float l, float r) const { return truth(l > r); } };
struct Lt { TLX_HD float operator()(float l, float r) const { return truth(l < r); } };
struct Ge { TLX_HD float operator()(float l, float r) const { return truth(l >= r); } };
struct Le { TLX_HD float operator()(float l, float r) const { return truth(l <= r); } };
struct Eq { TLX_HD float operator()(float l, float r) const { return truth(l == r); } };
// True for unordered operands as well.
struct Ne { TLX_HD float operator()(float l, float r) const { return truth(l != r); } };
struct And { TLX_HD float operator()(float l, float r) const { return l * r; } };
// fminf/fmaxf return the other operand when one is NaN.
struct Or { TLX_HD float operator()(float l, float r) const { return fmaxf(l, r); } };
struct Min { TLX_HD float operator()(float l, float r) const { return fminf(l, r); } };
struct Max { TLX_HD float operator()(float l, float r) const { return fmaxf(l, r); } };
struct Not { TLX_HD float operator()(float t) const { return 1.0f - t; } };
struct Select {
    TLX_HD float operator()(float a, float b, float c) const { return fmaf(b, a, c * (1.0f - a)); }
};
struct Between {
    TLX_HD float operator()(float a, float lo, float hi) const { return truth(a >= lo && a <= hi); }
};
struct Clamp {
    TLX_HD float operator()(float a, float lo, float hi) const { return fmaxf(lo, fminf(a, hi)); }
};

// Executes one opcode on machine m, which provides load(), push(), unary(f),
// binary(f) and ternary(f). Unknown opcodes do nothing.
template <class Machine>
TLX_HD void step(std::int32_t op, Machine& m) {
    switch (op) {
        case OP_ADD: m.binary(Add{}); break;
        case OP_SUB: m.binary(Sub{}); break;
        case OP_MUL: m.binary(Mul{}); break;
        case OP_DIV: m.binary(Div{}); break;
        case OP_LOAD_BAND: m.load(); break;
        case OP_PUSH_CONST: m.push(); break;
        case OP_GT: m.binary(Gt{}); break;
        case OP_LT: m.binary(Lt{}); break;
        case OP_GE: m.binary(Ge{}); break;
        case OP_LE: m.binary(Le{}); break;
        case OP_EQ: m.binary(Eq{}); break;
        case OP_NE: m.binary(Ne{}); break;
        case OP_AND: m.binary(And{}); break;
        case OP_OR: m.binary(Or{}); break;
        case OP_NOT: m.unary(Not{}); break;
        case OP_SELECT: m.ternary(Select{}); break;
        case OP_BETWEEN: m.ternary(Between{}); break;
        case OP_CLAMP: m.ternary(Clamp{}); break;
        case OP_MIN: m.binary(Min{}); break;
        case OP_MAX: m.binary(Max{}); break;
        default: break;
    }
}

// Operands an opcode pops and whether it is known; push opcodes pop none.
struct OpShape {
    int pops;
    int pushes;
};
TLX_HD OpShape op_shape(std::int32_t op) {
    switch (op) {
        case OP_LOAD_BAND:
        case OP_PUSH_CONST: return {0, 1};
        case OP_NOT: return {1, 1};
        case OP_SELECT:
        case OP_BETWEEN:
        case OP_CLAMP: return {3, 1};
        default: return (op >= OP_ADD && op <= OP_MAX) ? OpShape{2, 1} : OpShape{0, 0};
    }
}

}  // namespace tlx::alg
