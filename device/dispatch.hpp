// Routes a launcher call to the CUDA or the CPU implementation of a kernel
// unit, following the backend of the stream it is enqueued on.
#pragma once

#include "device/device.hpp"

#ifdef TLX_WITH_CUDA
#define TLX_DISPATCH(stream, name, ...)                         \
    do {                                                        \
        if ((stream).backend() == ::tlx::dev::Backend::Cuda)    \
            ::tlx::cuda::name(__VA_ARGS__);                     \
        else                                                    \
            ::tlx::cpu::name(__VA_ARGS__);                      \
    } while (0)
#else
#define TLX_DISPATCH(stream, name, ...) ::tlx::cpu::name(__VA_ARGS__)
#endif
