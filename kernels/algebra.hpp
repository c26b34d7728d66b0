// The algebra machine: evaluates a compiled program for every pixel of a chunk.
#pragma once

#include <cstdint>

#include "device/device.hpp"
#include "device/dispatch.hpp"
#include "kernels/instruction.hpp"

namespace tlx {

// program, bands and out must be device-visible; band buffers and out start on
// 16-byte boundaries. The stack is not checked: only programs accepted by
// check_program (algebra/expression.hpp) may run. Enqueues on stream and
// returns at once.
namespace cuda {
void launch_raster_algebra(const Instruction* program, int count, const float* const* bands,
                           float* out, std::uint64_t pixels, dev::Stream& stream);
}
namespace cpu {
void launch_raster_algebra(const Instruction* program, int count, const float* const* bands,
                           float* out, std::uint64_t pixels, dev::Stream& stream);
}

inline void launch_raster_algebra(const Instruction* program, int count,
                                  const float* const* bands, float* out, std::uint64_t pixels,
                                  dev::Stream& stream) {
    TLX_DISPATCH(stream, launch_raster_algebra, program, count, bands, out, pixels, stream);
}

}  // namespace tlx
