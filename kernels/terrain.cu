#include <cuda_runtime.h>

#include "device/launch.cuh"
#include "kernels/terrain.cuh"

namespace tlx::cuda {

void launch_terrain_kernel(TLX_TERRAIN_PARAMS, dev::Stream& stream) {
    if (out_width <= 0 || out_rows <= 0) return;
    const dim3 block(kTerrainBlockX, kTerrainBlockY, 1);
    const dim3 grid((out_width + kTerrainBlockX - 1) / kTerrainBlockX,
                    (out_rows + kTerrainBlockY - 1) / kTerrainBlockY, 1);
    TLX_LAUNCH(kernel_terrain, grid, block, 0, static_cast<cudaStream_t>(stream.native()))(
        input, output, in_width, in_rows, out_width, out_rows, metric_mask, pixel_size_x,
        pixel_size_y, sun_azimuth, sun_altitude, zevenbergen, unit, plane_stride);
    TLX_CHECK_LAUNCH();
}

}  // namespace tlx::cuda
