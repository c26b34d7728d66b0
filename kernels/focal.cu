#include <cuda_runtime.h>

#include "device/launch.cuh"
#include "kernels/focal.cuh"

namespace tlx::cuda {

namespace {

template <int R>
void launch_specialised(dim3 grid, dim3 block, cudaStream_t stream, const float* input,
                        float* output, int in_width, int in_rows, int out_width, int out_rows,
                        int stat, int circle) {
    TLX_LAUNCH((kernel_focal<R, kFocalBlockX, kFocalBlockY>), grid, block, focal_tile_bytes(R),
               stream)(input, output, in_width, in_rows, out_width, out_rows, stat, circle);
    TLX_CHECK_LAUNCH();
}

}  // namespace

void launch_focal_kernel(const float* input, float* output, int in_width, int in_rows,
                         int out_width, int out_rows, int radius, int stat, int circle,
                         dev::Stream& stream) {
    if (out_width <= 0 || out_rows <= 0) return;
    const dim3 block(kFocalBlockX, kFocalBlockY, 1);
    const dim3 grid((out_width + kFocalBlockX - 1) / kFocalBlockX,
                    (out_rows + kFocalBlockY - 1) / kFocalBlockY, 1);
    const auto s = static_cast<cudaStream_t>(stream.native());
#define TLX_FOCAL_CASE(R)                                                                   \
    case R:                                                                                 \
        launch_specialised<R>(grid, block, s, input, output, in_width, in_rows, out_width, \
                              out_rows, stat, circle);                                      \
        return;
    switch (radius) {
        TLX_FOCAL_CASE(1)
        TLX_FOCAL_CASE(2)
        TLX_FOCAL_CASE(3)
        TLX_FOCAL_CASE(5)
        TLX_FOCAL_CASE(7)
        TLX_FOCAL_CASE(10)
        TLX_FOCAL_CASE(15)
        default:
            TLX_LAUNCH(kernel_focal_generic, grid, block, 0, s)(
                input, output, in_width, in_rows, out_width, out_rows, radius, stat, circle);
            TLX_CHECK_LAUNCH();
    }
#undef TLX_FOCAL_CASE
}

}  // namespace tlx::cuda
