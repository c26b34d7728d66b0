/*
 * CPU self-test kernel: applies in * scale + offset in place to each of n floats, ignoring the
 * stream.
 */
#include "kernels/selftest.hpp"

namespace tlx::cpu {

void launch_scale_offset(float* data, std::uint64_t n, float scale, float offset,
                         dev::Stream&) {
    for (std::uint64_t i = 0; i < n; ++i) data[i] = scale_offset(data[i], scale, offset);
}

}  // namespace tlx::cpu
