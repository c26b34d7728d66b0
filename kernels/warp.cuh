#pragma once

#include <cuda_runtime.h>

#include "kernels/warp.hpp"

namespace tlx {

__global__ void kernel_warp(const float* grid_x, const float* grid_y,
                            const dev::tex_handle_t* textures, float* warped, int window_width,
                            int window_height, int target_width, int rows, int bands,
                            float nodata, std::uint64_t plane_stride) {
    extern __shared__ float s_grid[];  // x values, then y values
    constexpr int points = kWarpSide * kWarpSide;
    const int tid = threadIdx.y * blockDim.x + threadIdx.x;
    for (int k = tid; k < points; k += blockDim.x * blockDim.y) {
        s_grid[k] = grid_x[k];
        s_grid[points + k] = grid_y[k];
    }
    __syncthreads();

    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= target_width || y >= rows) return;

    int i, j;
    float fu, fv;
    warp_grid_cell(x, target_width, i, fu);
    warp_grid_cell(y, rows, j, fv);
    const float sx = warp_blend(s_grid, i, j, fu, fv);
    const float sy = warp_blend(s_grid + points, i, j, fu, fv);
    const bool outside = warp_outside(sx, sy, window_width, window_height);

    float* out = warped + static_cast<std::uint64_t>(y) * target_width + x;
    for (int b = 0; b < bands; ++b)
        out[b * plane_stride] =
            outside ? nodata
                    : tex2D<float>(static_cast<cudaTextureObject_t>(textures[b]), sx, sy);
}

}  // namespace tlx
