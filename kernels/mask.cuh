#pragma once

#include <cstdint>

#include "kernels/mask.hpp"

namespace tlx {

__global__ void __launch_bounds__(256)
kernel_apply_mask(float* data, std::uint64_t pixels, int width,
                  const GpuSpanRow* __restrict__ rows) {
    const std::uint64_t i = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (i >= pixels) return;
    std::uint64_t row, col;
    if (i <= 0xffffffffu) {
        const auto i32 = static_cast<std::uint32_t>(i);
        const auto w32 = static_cast<std::uint32_t>(width);
        row = i32 / w32;
        col = i32 - static_cast<std::uint32_t>(row) * w32;
    } else {
        row = i / static_cast<std::uint64_t>(width);
        col = i - row * static_cast<std::uint64_t>(width);
    }
    const GpuSpanRow* r = rows + row;
    const int stored = __ldg(&r->count);
    const int count = stored < kMaxSpansPerRow ? stored : kMaxSpansPerRow;
    const int c = static_cast<int>(col);
    bool inside = false;
    for (int k = 0; k < count; ++k) {
        if (__ldg(&r->spans[k][0]) <= c && c <= __ldg(&r->spans[k][1])) {
            inside = true;
            break;
        }
    }
    data[i] = mask_value(data[i], inside);
}

}  // namespace tlx
