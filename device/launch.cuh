// Every kernel launch goes through TLX_LAUNCH so that the kernels can also be
// driven by a host emulation of the CUDA execution model.
//   TLX_LAUNCH(kernel_x, grid, block, shmem, stream)(args...);
#pragma once

#include "device/device.hpp"

// A launch the runtime rejects outright (no image for the device, bad geometry)
// is not reported by the next stream synchronisation, so launchers check it.
#define TLX_CHECK_LAUNCH() ::tlx::dev::check_cuda_status(static_cast<int>(cudaGetLastError()))

#ifndef TLX_LAUNCH
#define TLX_LAUNCH(kernel, grid, block, shmem, stream) kernel<<<(grid), (block), (shmem), (stream)>>>
#endif
