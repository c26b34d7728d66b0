/*
 * Warps one chunk on the CPU. Each target row blends its source x and y positions bilinearly from
 * the 32 x 32 sample grid. Every band then reads its texture at those positions, writing nodata
 * where a position falls outside the window. Grid cells for the columns depend only on x, so they
 * are computed once before the parallel region.
 */
#include <omp.h>

#include <vector>

#include "kernels/flush_denormals.hpp"
#include "kernels/warp.hpp"

namespace tlx::cpu {

void launch_warp_kernel(const float* grid_x, const float* grid_y,
                        const dev::tex_handle_t* textures, float* warped, int window_width,
                        int window_height, int target_width, int rows, int bands, float nodata,
                        std::uint64_t plane_stride, dev::Stream&) {
    // Empty chunks write nothing.
    if (target_width <= 0 || rows <= 0) return;
    std::vector<int> cell(target_width);
    std::vector<float> frac(target_width);
    for (int x = 0; x < target_width; ++x) warp_grid_cell(x, target_width, cell[x], frac[x]);

    // Inside an engine worker the caller's thread does the whole chunk.
#pragma omp parallel if (!omp_in_parallel())
    {
        FlushDenormals ftz;
        // Per-thread scratch rows, reused for every row the thread handles.
        std::vector<float> sx(target_width), sy(target_width);
#pragma omp for schedule(static)
        for (int y = 0; y < rows; ++y) {
            int j;
            float fv;
            // Rows use the same grid mapping as columns, with rows as the extent.
            warp_grid_cell(y, rows, j, fv);
            for (int x = 0; x < target_width; ++x) {
                sx[x] = warp_blend(grid_x, cell[x], j, frac[x], fv);
                sy[x] = warp_blend(grid_y, cell[x], j, frac[x], fv);
            }
            for (int b = 0; b < bands; ++b) {
                const auto& tex = *reinterpret_cast<const dev::CpuTexture*>(textures[b]);
                // Band b's plane starts b * plane_stride floats into warped, and row y starts y *
                // target_width floats into that plane.
                float* out = warped + b * plane_stride + static_cast<std::uint64_t>(y) * target_width;
                for (int x = 0; x < target_width; ++x)
                    out[x] = warp_outside(sx[x], sy[x], window_width, window_height)
                                 ? nodata
                                 : dev::sample_texture(tex, sx[x], sy[x]);
            }
        }
    }
}

}  // namespace tlx::cpu
