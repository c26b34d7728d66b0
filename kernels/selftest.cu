#include <cuda_runtime.h>

#include "device/launch.cuh"
#include "kernels/selftest.cuh"

namespace tlx::cuda {

void launch_scale_offset(float* data, std::uint64_t n, float scale, float offset,
                         dev::Stream& stream) {
    if (n == 0) return;
    const unsigned blocks = static_cast<unsigned>((n + 255) / 256 < 65535 ? (n + 255) / 256 : 65535);
    TLX_LAUNCH(kernel_scale_offset, blocks, 256, 0, static_cast<cudaStream_t>(stream.native()))(
        data, n, scale, offset);
    TLX_CHECK_LAUNCH();
}

}  // namespace tlx::cuda
