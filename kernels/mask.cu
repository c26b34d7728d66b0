#include <cuda_runtime.h>

#include "device/launch.cuh"
#include "kernels/mask.cuh"

namespace tlx::cuda {

void launch_apply_mask(float* data, std::uint64_t pixels, int width, const GpuSpanRow* rows,
                       dev::Stream& stream) {
    if (pixels == 0 || rows == nullptr || width <= 0) return;
    const std::uint64_t blocks = (pixels + 255) / 256;
    TLX_LAUNCH(kernel_apply_mask, static_cast<unsigned>(blocks), 256, 0,
               static_cast<cudaStream_t>(stream.native()))(data, pixels, width, rows);
    TLX_CHECK_LAUNCH();
}

}  // namespace tlx::cuda
