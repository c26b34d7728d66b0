// Qualifiers for code shared between host loops and device kernels.
#pragma once

#if defined(__CUDACC__)
#define TLX_HD __host__ __device__ __forceinline__
#define TLX_DEVICE __device__ __forceinline__
#else
#define TLX_HD inline
#define TLX_DEVICE inline
#endif
