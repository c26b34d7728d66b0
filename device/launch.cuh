// Every kernel launch goes through TLX_LAUNCH so that the kernels can also be
// driven by a host emulation of the CUDA execution model.
//   TLX_LAUNCH(kernel_x, grid, block, shmem, stream)(args...);
#pragma once

#ifndef TLX_LAUNCH
#define TLX_LAUNCH(kernel, grid, block, shmem, stream) kernel<<<(grid), (block), (shmem), (stream)>>>
#endif
