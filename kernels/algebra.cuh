#pragma once

#include <cstdint>

#include "kernels/algebra.hpp"
#include "kernels/algebra_math.hpp"

namespace tlx {

template <class F>
TLX_DEVICE float lanes(F f, float t) { return f(t); }
template <class F>
TLX_DEVICE float lanes(F f, float a, float b) { return f(a, b); }
template <class F>
TLX_DEVICE float lanes(F f, float a, float b, float c) { return f(a, b, c); }

template <class F>
TLX_DEVICE float4 lanes(F f, float4 t) { return make_float4(f(t.x), f(t.y), f(t.z), f(t.w)); }
template <class F>
TLX_DEVICE float4 lanes(F f, float4 a, float4 b) {
    return make_float4(f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w));
}
template <class F>
TLX_DEVICE float4 lanes(F f, float4 a, float4 b, float4 c) {
    return make_float4(f(a.x, b.x, c.x), f(a.y, b.y, c.y), f(a.z, b.z, c.z), f(a.w, b.w, c.w));
}

TLX_DEVICE void splat(float& v, float c) { v = c; }
TLX_DEVICE void splat(float4& v, float c) { v = make_float4(c, c, c, c); }

TLX_DEVICE void read_band(float& v, const float* band, std::uint64_t i) { v = __ldg(band + i); }
TLX_DEVICE void read_band(float4& v, const float* band, std::uint64_t i) {
    v = __ldg(reinterpret_cast<const float4*>(band + i));
}

// Evaluates the program for one pixel (V = float) or four consecutive pixels
// (V = float4) starting at pixel i.
template <typename V>
struct AlgebraMachine {
    V stack[kAlgebraStackDepth];
    int depth;
    const Instruction* ins;
    const float* const* bands;
    std::uint64_t i;

    TLX_DEVICE void load() {
        const auto slot = __ldg(&ins->band);
        const auto addr = __ldg(reinterpret_cast<const unsigned long long*>(bands + slot));
        read_band(stack[depth++], reinterpret_cast<const float*>(addr), i);
    }
    TLX_DEVICE void push() { splat(stack[depth++], __ldg(&ins->value)); }
    template <class F>
    TLX_DEVICE void unary(F f) { stack[depth - 1] = lanes(f, stack[depth - 1]); }
    template <class F>
    TLX_DEVICE void binary(F f) {
        stack[depth - 2] = lanes(f, stack[depth - 2], stack[depth - 1]);
        --depth;
    }
    template <class F>
    TLX_DEVICE void ternary(F f) {
        stack[depth - 3] = lanes(f, stack[depth - 3], stack[depth - 2], stack[depth - 1]);
        depth -= 2;
    }

    TLX_DEVICE V run(const Instruction* program, int count) {
        depth = 0;
        for (int pc = 0; pc < count; ++pc) {
            ins = program + pc;
            alg::step(__ldg(&ins->op), *this);
        }
        if (depth > 0) return stack[0];
        V zero;
        splat(zero, 0.0f);
        return zero;
    }
};

__global__ void __launch_bounds__(256)
kernel_raster_algebra(const Instruction* __restrict__ program, int count,
                      const float* const* __restrict__ bands, float* __restrict__ out,
                      std::uint64_t pixels) {
    const std::uint64_t g = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    const std::uint64_t stride = static_cast<std::uint64_t>(gridDim.x) * blockDim.x;
    for (std::uint64_t i = 4 * g; i + 3 < pixels; i += 4 * stride) {
        AlgebraMachine<float4> m;
        m.bands = bands;
        m.i = i;
        *reinterpret_cast<float4*>(out + i) = m.run(program, count);
    }
    const std::uint64_t t = (pixels & ~std::uint64_t{3}) + g;
    if (t < pixels) {
        AlgebraMachine<float> m;
        m.bands = bands;
        m.i = t;
        out[t] = m.run(program, count);
    }
}

}  // namespace tlx
