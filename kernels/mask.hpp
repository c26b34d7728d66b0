// Clip mask: keeps the pixels inside a row's spans and zeroes the others.
#pragma once

#include <cstdint>

#include "device/device.hpp"
#include "device/dispatch.hpp"
#include "device/hd.hpp"
#include "kernels/span_row.hpp"

namespace tlx {

// Multiplying rather than storing 0 keeps the sign of outside values (-0.0) and
// turns outside NaN and infinities into NaN.
TLX_HD float mask_value(float v, bool inside) { return v * (inside ? 1.0f : 0.0f); }

// data holds pixels floats, row-major with width columns; rows holds one span
// record per row of data, device-visible. Nothing is enqueued when pixels is 0
// or rows is null.
namespace cuda {
void launch_apply_mask(float* data, std::uint64_t pixels, int width, const GpuSpanRow* rows,
                       dev::Stream& stream);
}
namespace cpu {
void launch_apply_mask(float* data, std::uint64_t pixels, int width, const GpuSpanRow* rows,
                       dev::Stream& stream);
}

inline void launch_apply_mask(float* data, std::uint64_t pixels, int width,
                              const GpuSpanRow* rows, dev::Stream& stream) {
    TLX_DISPATCH(stream, launch_apply_mask, data, pixels, width, rows, stream);
}

}  // namespace tlx
