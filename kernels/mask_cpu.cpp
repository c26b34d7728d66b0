// CPU clip mask: walks each row's spans into a row of inside flags, then
// scales the row, with the same per-pixel result as the device kernel.
#include <algorithm>
#include <vector>

#include "kernels/flush_denormals.hpp"
#include "kernels/mask.hpp"

namespace tlx::cpu {

void launch_apply_mask(float* data, std::uint64_t pixels, int width, const GpuSpanRow* rows,
                       dev::Stream&) {
    if (pixels == 0 || rows == nullptr || width <= 0) return;
    FlushDenormals ftz;
    const auto w = static_cast<std::uint64_t>(width);
    std::vector<unsigned char> inside(w);
    for (std::uint64_t y = 0; y * w < pixels; ++y) {
        const GpuSpanRow& r = rows[y];
        std::fill(inside.begin(), inside.end(), 0);
        for (int k = 0; k < std::min(r.count, kMaxSpansPerRow); ++k) {
            const int x0 = std::max(r.spans[k][0], 0);
            const int x1 = std::min(r.spans[k][1], width - 1);
            if (x0 <= x1) std::fill(inside.begin() + x0, inside.begin() + x1 + 1, 1);
        }
        float* row = data + y * w;
        const auto n = std::min(w, pixels - y * w);
        for (std::uint64_t x = 0; x < n; ++x) row[x] = mask_value(row[x], inside[x] != 0);
    }
}

}  // namespace tlx::cpu
