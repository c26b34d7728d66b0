// Focal statistics over a square or circular window of a halo-padded chunk.
// Output row y reads input rows y .. y + 2 x radius; rows and columns outside
// the input repeat the nearest edge.
#pragma once

#include <cstdint>

#include "device/device.hpp"
#include "device/dispatch.hpp"
#include "kernels/focal_math.hpp"

namespace tlx {

constexpr int kFocalBlockX = 32;
constexpr int kFocalBlockY = 8;

// Radii with a kernel of their own that stages the window in shared memory.
constexpr bool focal_radius_specialised(int r) {
    return r == 1 || r == 2 || r == 3 || r == 5 || r == 7 || r == 10 || r == 15;
}

// Shared tile of a specialised kernel: the block plus the halo on every side.
constexpr int focal_tile_bytes(int r) {
    return (kFocalBlockX + 2 * r) * (kFocalBlockY + 2 * r) * static_cast<int>(sizeof(float));
}
static_assert(focal_tile_bytes(1) == 1360 && focal_tile_bytes(2) == 1728 &&
              focal_tile_bytes(3) == 2128 && focal_tile_bytes(5) == 3024 &&
              focal_tile_bytes(7) == 4048 && focal_tile_bytes(10) == 5824 &&
              focal_tile_bytes(15) == 9424);

namespace cuda {
void launch_focal_kernel(const float* input, float* output, int in_width, int in_rows,
                         int out_width, int out_rows, int radius, int stat, int circle,
                         dev::Stream& stream);
}
namespace cpu {
void launch_focal_kernel(const float* input, float* output, int in_width, int in_rows,
                         int out_width, int out_rows, int radius, int stat, int circle,
                         dev::Stream& stream);
}

inline void launch_focal_kernel(const float* input, float* output, int in_width, int in_rows,
                                int out_width, int out_rows, int radius, int stat, int circle,
                                dev::Stream& stream) {
    TLX_DISPATCH(stream, launch_focal_kernel, input, output, in_width, in_rows, out_width,
                 out_rows, radius, stat, circle, stream);
}

}  // namespace tlx
