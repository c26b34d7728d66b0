#include <cuda_runtime.h>

#include "device/launch.cuh"
#include "kernels/warp.cuh"

namespace tlx::cuda {

void launch_warp_kernel(const float* grid_x, const float* grid_y,
                        const dev::tex_handle_t* textures, float* warped, int window_width,
                        int window_height, int target_width, int rows, int bands, float nodata,
                        std::uint64_t plane_stride, dev::Stream& stream) {
    if (target_width <= 0 || rows <= 0) return;
    const dim3 block(kWarpBlockSide, kWarpBlockSide, 1);
    const dim3 grid((target_width + kWarpBlockSide - 1) / kWarpBlockSide,
                    (rows + kWarpBlockSide - 1) / kWarpBlockSide, 1);
    TLX_LAUNCH(kernel_warp, grid, block, kWarpSharedBytes,
               static_cast<cudaStream_t>(stream.native()))(
        grid_x, grid_y, textures, warped, window_width, window_height, target_width, rows, bands,
        nodata, plane_stride);
    TLX_CHECK_LAUNCH();
}

}  // namespace tlx::cuda
