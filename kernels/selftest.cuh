#pragma once

#include "kernels/selftest.hpp"

namespace tlx {

__global__ void kernel_scale_offset(float* data, std::uint64_t n, float scale, float offset) {
    const std::uint64_t stride = static_cast<std::uint64_t>(gridDim.x) * blockDim.x;
    for (std::uint64_t i = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
         i < n; i += stride)
        data[i] = scale_offset(data[i], scale, offset);
}

}  // namespace tlx
