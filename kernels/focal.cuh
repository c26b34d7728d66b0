#pragma once

#include "kernels/focal.hpp"

namespace tlx {

// One thread per output pixel; the block stages its window tile of
// (BX + 2R) x (BY + 2R) input cells in dynamic shared memory.
template <int R, int BX, int BY>
__global__ void kernel_focal(const float* __restrict__ input, float* __restrict__ output,
                             int in_width, int in_rows, int out_width, int out_rows, int stat,
                             int circle) {
    extern __shared__ float tile[];
    constexpr int kTileW = BX + 2 * R;
    const int col0 = static_cast<int>(blockIdx.x) * BX - R;
    const int row0 = static_cast<int>(blockIdx.y) * BY;
    load_tile(tile, kTileW, BY + 2 * R, input, in_width, in_rows, col0, row0,
              threadIdx.y * BX + threadIdx.x, BX * BY);
    __syncthreads();

    const int x = static_cast<int>(blockIdx.x) * BX + threadIdx.x;
    const int y = row0 + threadIdx.y;
    if (x >= out_width || y >= out_rows) return;
    const float* centre = tile + (threadIdx.y + R) * kTileW + threadIdx.x + R;
    const auto at = [&](int dx, int dy) { return centre[dy * kTileW + dx]; };
    output[static_cast<long long>(y) * out_width + x] = focal_value(at, R, stat, circle != 0);
}

// Any radius, reading the window straight from global memory.
__global__ void kernel_focal_generic(const float* __restrict__ input, float* __restrict__ output,
                                     int in_width, int in_rows, int out_width, int out_rows,
                                     int radius, int stat, int circle) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= out_width || y >= out_rows) return;
    const auto at = [&](int dx, int dy) {
        const int r = clamp_index(y + radius + dy, in_rows - 1);
        const int c = clamp_index(x + dx, in_width - 1);
        return input[static_cast<long long>(r) * in_width + c];
    };
    output[static_cast<long long>(y) * out_width + x] = focal_value(at, radius, stat, circle != 0);
}

}  // namespace tlx
