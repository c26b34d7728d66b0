// Terrain metrics of an elevation chunk padded with one halo row above and
// below; one output plane per selected metric, in metric bit order.
#pragma once

#include <cstdint>

#include "device/device.hpp"
#include "device/dispatch.hpp"
#include "kernels/terrain_math.hpp"

namespace tlx {

constexpr int kTerrainBlockX = 32;
constexpr int kTerrainBlockY = 16;
constexpr int kTerrainTileX = kTerrainBlockX + 2;
constexpr int kTerrainTileY = kTerrainBlockY + 2;
static_assert(kTerrainTileX * kTerrainTileY * sizeof(float) == 2448);

#define TLX_TERRAIN_PARAMS                                                                      \
    const float *input, float *output, int in_width, int in_rows, int out_width, int out_rows, \
        std::uint32_t metric_mask, float pixel_size_x, float pixel_size_y, float sun_azimuth,  \
        float sun_altitude, int zevenbergen, int unit, std::uint64_t plane_stride

namespace cuda {
void launch_terrain_kernel(TLX_TERRAIN_PARAMS, dev::Stream& stream);
}
namespace cpu {
void launch_terrain_kernel(TLX_TERRAIN_PARAMS, dev::Stream& stream);
}

inline void launch_terrain_kernel(TLX_TERRAIN_PARAMS, dev::Stream& stream) {
    TLX_DISPATCH(stream, launch_terrain_kernel, input, output, in_width, in_rows, out_width,
                 out_rows, metric_mask, pixel_size_x, pixel_size_y, sun_azimuth, sun_altitude,
                 zevenbergen, unit, plane_stride, stream);
}

}  // namespace tlx
