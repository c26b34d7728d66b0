/*
 * Computes terrain metrics on the CPU. Output row y reads input rows y, y + 1 and y + 2, each
 * clamped to the chunk, so input row 0 is the halo above output row 0. Columns are clamped at the
 * image edges too. Each pixel's 3 x 3 window goes to terrain_metrics, which writes its metric
 * planes plane_stride floats apart.
 */
#include <omp.h>

#include "kernels/flush_denormals.hpp"
#include "kernels/terrain.hpp"

namespace tlx::cpu {

void launch_terrain_kernel(TLX_TERRAIN_PARAMS, dev::Stream&) {
    // Empty chunks write nothing; the clamps below also need in_width and in_rows of at least 1.
    if (out_width <= 0 || out_rows <= 0 || in_width <= 0 || in_rows <= 0) return;
    const TerrainParams p{metric_mask, pixel_size_x, pixel_size_y, sun_azimuth, sun_altitude,
                          zevenbergen, unit};
#pragma omp parallel if (!omp_in_parallel())
    {
        // Each thread holds its own FlushDenormals for the whole parallel region.
        FlushDenormals ftz;
#pragma omp for schedule(static)
        for (int y = 0; y < out_rows; ++y) {
            const float* rows[3];
            for (int k = 0; k < 3; ++k)
                rows[k] = input +
                          static_cast<std::size_t>(clamp_index(y + k, in_rows - 1)) * in_width;
            float* out = output + static_cast<std::size_t>(y) * out_width;
            for (int x = 0; x < out_width; ++x) {
                // With in_width 1, all three columns clamp to 0, so the window repeats the single
                // column.
                const int cols[3] = {clamp_index(x - 1, in_width - 1),
                                     clamp_index(x, in_width - 1),
                                     clamp_index(x + 1, in_width - 1)};
                float z[9];
                for (int k = 0; k < 9; ++k) z[k] = rows[k / 3][cols[k % 3]];
                terrain_metrics(z, p, out + x, plane_stride);
            }
        }
    }
}

}  // namespace tlx::cpu
