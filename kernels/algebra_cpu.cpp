// CPU algebra machine: interprets the program over tiles of pixels, one
// instruction across the whole tile before the next, so each opcode's loop
// vectorises. Per pixel it performs the device's operations in the same order.
#include <omp.h>

#include <algorithm>
#include <cstring>

#include "kernels/algebra.hpp"
#include "kernels/algebra_math.hpp"
#include "kernels/flush_denormals.hpp"

namespace tlx::cpu {

namespace {

// Pixels per tile; a parallel run needs at least 65536 pixels, that is 256 full tiles.
constexpr int kTile = 256;
constexpr std::uint64_t kParallelPixels = 1 << 16;

struct TileMachine {
    // Each stack slot holds one value per tile pixel, so every opcode runs as one loop over n
    // pixels.
    alignas(64) float rows[kAlgebraStackDepth][kTile];
    int depth = 0;
    int n = 0;
    const Instruction* ins = nullptr;
    const float* const* bands = nullptr;
    std::uint64_t first = 0;

    void load() {
        std::memcpy(rows[depth++], bands[ins->band] + first, sizeof(float) * n);
    }
    void push() {
        std::fill_n(rows[depth++], n, ins->value);
    }
    template <class F>
    void unary(F f) {
        float* __restrict t = rows[depth - 1];
        for (int i = 0; i < n; ++i) t[i] = f(t[i]);
    }
    template <class F>
    void binary(F f) {
        // The result replaces the lower operand and the top slot is popped; ternary does the same
        // with two pops.
        float* __restrict l = rows[depth - 2];
        const float* __restrict r = rows[depth - 1];
        for (int i = 0; i < n; ++i) l[i] = f(l[i], r[i]);
        --depth;
    }
    template <class F>
    void ternary(F f) {
        float* __restrict a = rows[depth - 3];
        const float* __restrict b = rows[depth - 2];
        const float* __restrict c = rows[depth - 1];
        for (int i = 0; i < n; ++i) a[i] = f(a[i], b[i], c[i]);
        depth -= 2;
    }

    void run(const Instruction* program, int count, float* out) {
        depth = 0;
        for (int pc = 0; pc < count; ++pc) {
            ins = program + pc;
            alg::step(ins->op, *this);
        }
        // The bottom slot is the result; a program that leaves the stack empty yields zeros.
        if (depth > 0)
            std::memcpy(out + first, rows[0], sizeof(float) * n);
        else
            std::fill_n(out + first, n, 0.0f);
    }
};

}  // namespace

// The stream is unused: all work completes before this returns.
void launch_raster_algebra(const Instruction* program, int count, const float* const* bands,
                           float* out, std::uint64_t pixels, dev::Stream&) {
    if (pixels == 0) return;
    // Tiles round up: 1000 pixels give 4 tiles, the last with n = 1000 - 768 = 232.
    const auto tiles = static_cast<std::int64_t>((pixels + kTile - 1) / kTile);
    // Inside an existing parallel region the tiles run on the calling thread instead of starting a
    // nested team.
    const bool parallel = tiles > 1 && pixels >= kParallelPixels && !omp_in_parallel();
#pragma omp parallel if (parallel)
    {
        // Each thread sets its own denormal flushing and owns its own machine, so no stack is
        // shared.
        FlushDenormals ftz;
        TileMachine m;
        m.bands = bands;
#pragma omp for schedule(static)
        for (std::int64_t t = 0; t < tiles; ++t) {
            m.first = static_cast<std::uint64_t>(t) * kTile;
            m.n = static_cast<int>(std::min<std::uint64_t>(kTile, pixels - m.first));
            m.run(program, count, out);
        }
    }
}

}  // namespace tlx::cpu
