#pragma once

#include "kernels/terrain.hpp"

namespace tlx {

// One thread per output pixel; the block stages its 3 x 3 neighbourhoods in a
// (32 + 2) x (16 + 2) tile.
__global__ void kernel_terrain(TLX_TERRAIN_PARAMS) {
    __shared__ float tile[kTerrainTileY * kTerrainTileX];
    const int col0 = static_cast<int>(blockIdx.x) * kTerrainBlockX - 1;
    const int row0 = static_cast<int>(blockIdx.y) * kTerrainBlockY;
    load_tile(tile, kTerrainTileX, kTerrainTileY, input, in_width, in_rows, col0, row0,
              threadIdx.y * kTerrainBlockX + threadIdx.x, kTerrainBlockX * kTerrainBlockY);
    __syncthreads();

    const int x = static_cast<int>(blockIdx.x) * kTerrainBlockX + threadIdx.x;
    const int y = row0 + threadIdx.y;
    if (x >= out_width || y >= out_rows) return;
    float z[9];
    for (int k = 0; k < 9; ++k)
        z[k] = tile[(threadIdx.y + k / 3) * kTerrainTileX + threadIdx.x + k % 3];
    const TerrainParams p{metric_mask, pixel_size_x, pixel_size_y, sun_azimuth, sun_altitude,
                          zevenbergen, unit};
    terrain_metrics(z, p, output + static_cast<long long>(y) * out_width + x, plane_stride);
}

}  // namespace tlx
