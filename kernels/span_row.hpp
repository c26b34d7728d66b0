// Inside column ranges of one raster row, as read by the clip mask kernel.
#pragma once

#include <cstdint>

namespace tlx {

inline constexpr int kMaxSpansPerRow = 1024;

struct GpuSpanRow {
    std::int32_t count;
    std::int32_t spans[kMaxSpansPerRow][2];  // x_start, x_end, both inclusive
};
static_assert(sizeof(GpuSpanRow) == 8196, "GpuSpanRow must be 8196 bytes on host and device");

}  // namespace tlx
