// A minimal kernel unit used to prove the device layer: out = in * scale + offset.
#pragma once

#include <cstdint>

#include "device/device.hpp"
#include "device/dispatch.hpp"
#include "device/hd.hpp"

namespace tlx {

TLX_HD float scale_offset(float v, float scale, float offset) { return v * scale + offset; }

namespace cuda {
void launch_scale_offset(float* data, std::uint64_t n, float scale, float offset,
                         dev::Stream& stream);
}
namespace cpu {
void launch_scale_offset(float* data, std::uint64_t n, float scale, float offset,
                         dev::Stream& stream);
}

inline void launch_scale_offset(float* data, std::uint64_t n, float scale, float offset,
                                dev::Stream& stream) {
    TLX_DISPATCH(stream, launch_scale_offset, data, n, scale, offset, stream);
}

}  // namespace tlx
