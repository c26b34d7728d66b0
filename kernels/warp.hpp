// The warp kernel unit: every target pixel of a chunk interpolates its source
// position from the 32 x 32 sample grid and reads each band through a texture
// of the loaded source window; positions outside the window get nodata.
#pragma once

#include <cstdint>

#include "device/device.hpp"
#include "device/dispatch.hpp"
#include "device/hd.hpp"
#include "device/texture.hpp"

namespace tlx {

inline constexpr int kWarpSide = 32;              // sample grid points per side
inline constexpr int kWarpBlockSide = 16;         // threads per block side
inline constexpr int kWarpSharedBytes = 8192;     // grid x and grid y as floats

// Grid cell and fraction of pixel p along an axis of `extent` pixels.
TLX_HD void warp_grid_cell(int p, int extent, int& cell, float& frac) {
    const float u = extent >= 2 ? static_cast<float>(p) / static_cast<float>(extent - 1) *
                                      static_cast<float>(kWarpSide - 1)
                                : 0.0f;
    cell = static_cast<int>(u) < kWarpSide - 2 ? static_cast<int>(u) : kWarpSide - 2;
    frac = u - static_cast<float>(cell);
}

TLX_HD float warp_blend(const float* g, int i, int j, float fu, float fv) {
    const float* r0 = g + j * kWarpSide + i;
    const float* r1 = r0 + kWarpSide;
    return (1.0f - fu) * (1.0f - fv) * r0[0] + fu * (1.0f - fv) * r0[1] +
           (1.0f - fu) * fv * r1[0] + fu * fv * r1[1];
}

// Written as "not inside" so that a NaN position (a failed sample point) is
// outside as well.
TLX_HD bool warp_outside(float sx, float sy, int window_width, int window_height) {
    return !(sx >= 0.0f && sy >= 0.0f && sx < static_cast<float>(window_width) &&
             sy < static_cast<float>(window_height));
}

namespace cuda {
void launch_warp_kernel(const float* grid_x, const float* grid_y,
                        const dev::tex_handle_t* textures, float* warped, int window_width,
                        int window_height, int target_width, int rows, int bands, float nodata,
                        std::uint64_t plane_stride, dev::Stream& stream);
}
namespace cpu {
void launch_warp_kernel(const float* grid_x, const float* grid_y,
                        const dev::tex_handle_t* textures, float* warped, int window_width,
                        int window_height, int target_width, int rows, int bands, float nodata,
                        std::uint64_t plane_stride, dev::Stream& stream);
}

// grid_x / grid_y: the 1024 window-relative sample positions; textures: one
// handle per band; warped: `bands` planes, plane_stride floats apart, each
// rows x target_width pixels.
inline void launch_warp_kernel(const float* grid_x, const float* grid_y,
                               const dev::tex_handle_t* textures, float* warped, int window_width,
                               int window_height, int target_width, int rows, int bands,
                               float nodata, std::uint64_t plane_stride, dev::Stream& stream) {
    TLX_DISPATCH(stream, launch_warp_kernel, grid_x, grid_y, textures, warped, window_width,
                 window_height, target_width, rows, bands, nodata, plane_stride, stream);
}

}  // namespace tlx
