#include <cuda_runtime.h>

#include <algorithm>

#include "device/launch.cuh"
#include "kernels/algebra.cuh"

namespace tlx::cuda {

void launch_raster_algebra(const Instruction* program, int count, const float* const* bands,
                           float* out, std::uint64_t pixels, dev::Stream& stream) {
    if (pixels == 0) return;
    const std::uint64_t groups = (pixels + 3) / 4;
    const std::uint64_t blocks = std::min<std::uint64_t>((groups + 255) / 256, 0x7fffffff);
    TLX_LAUNCH(kernel_raster_algebra, static_cast<unsigned>(blocks), 256, 0,
               static_cast<cudaStream_t>(stream.native()))(program, count, bands, out, pixels);
    TLX_CHECK_LAUNCH();
}

}  // namespace tlx::cuda
