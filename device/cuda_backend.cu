#include <cuda_runtime.h>

#include "device/cuda_api.hpp"

namespace tlx::dev::cuda_backend {

namespace {
cudaMemcpyKind to_kind(int kind) {
    switch (kind) {
        case 0: return cudaMemcpyHostToDevice;
        case 1: return cudaMemcpyDeviceToHost;
        case 2: return cudaMemcpyDeviceToDevice;
        default: return cudaMemcpyHostToHost;
    }
}
}  // namespace

int probe_device(std::string& name, std::string& error) {
    int count = 0;
    cudaError_t st = cudaGetDeviceCount(&count);
    if (st == cudaSuccess && count < 1) st = cudaErrorNoDevice;
    if (st != cudaSuccess) {
        error = cudaGetErrorString(st);
        cudaGetLastError();  // clear the sticky status of the failed query
        return static_cast<int>(st);
    }
    cudaDeviceProp prop{};
    st = cudaGetDeviceProperties(&prop, 0);
    if (st != cudaSuccess) {
        error = cudaGetErrorString(st);
        return static_cast<int>(st);
    }
    name = prop.name;
    // Mapped pinned memory is what the pipelines rely on.
    cudaSetDeviceFlags(cudaDeviceMapHost);
    cudaGetLastError();
    return 0;
}

const char* error_string(int status) { return cudaGetErrorString(static_cast<cudaError_t>(status)); }

int mem_info(std::size_t& free_bytes, std::size_t& total_bytes) {
    return cudaMemGetInfo(&free_bytes, &total_bytes);
}

int stream_create(void** stream) {
    cudaStream_t s = nullptr;
    cudaError_t st = cudaStreamCreate(&s);
    *stream = s;
    return st;
}
int stream_destroy(void* stream) { return cudaStreamDestroy(static_cast<cudaStream_t>(stream)); }
int stream_synchronize(void* stream) {
    return cudaStreamSynchronize(static_cast<cudaStream_t>(stream));
}

int host_alloc(void** p, std::size_t bytes, bool write_combined) {
    unsigned flags = cudaHostAllocMapped | (write_combined ? cudaHostAllocWriteCombined : 0u);
    return cudaHostAlloc(p, bytes, flags);
}
int host_free(void* p) { return cudaFreeHost(p); }
int host_device_alias(void** device, void* host) { return cudaHostGetDevicePointer(device, host, 0); }
int device_alloc(void** p, std::size_t bytes) { return cudaMalloc(p, bytes); }
int device_free(void* p) { return cudaFree(p); }

int memcpy_sync(void* dst, const void* src, std::size_t bytes, int kind) {
    return cudaMemcpy(dst, src, bytes, to_kind(kind));
}
int memcpy_async(void* dst, const void* src, std::size_t bytes, int kind, void* stream) {
    return cudaMemcpyAsync(dst, src, bytes, to_kind(kind), static_cast<cudaStream_t>(stream));
}
int memset_sync(void* dst, int byte, std::size_t bytes) { return cudaMemset(dst, byte, bytes); }
int memset_async(void* dst, int byte, std::size_t bytes, void* stream) {
    return cudaMemsetAsync(dst, byte, bytes, static_cast<cudaStream_t>(stream));
}

int array_create(void** array, int width, int height) {
    cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindFloat);
    cudaArray_t a = nullptr;
    cudaError_t st = cudaMallocArray(&a, &desc, width, height);
    *array = a;
    return st;
}
int array_free(void* array) { return cudaFreeArray(static_cast<cudaArray_t>(array)); }
int array_copy_2d_async(void* array, const float* src, std::size_t src_pitch, int width,
                        int height, void* stream) {
    return cudaMemcpy2DToArrayAsync(static_cast<cudaArray_t>(array), 0, 0, src, src_pitch,
                                    width * sizeof(float), height, cudaMemcpyHostToDevice,
                                    static_cast<cudaStream_t>(stream));
}

int texture_create(std::uint64_t* tex, void* array, bool linear) {
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = static_cast<cudaArray_t>(array);
    cudaTextureDesc td{};
    td.addressMode[0] = cudaAddressModeClamp;
    td.addressMode[1] = cudaAddressModeClamp;
    td.filterMode = linear ? cudaFilterModeLinear : cudaFilterModePoint;
    td.readMode = cudaReadModeElementType;
    td.normalizedCoords = 0;
    cudaTextureObject_t obj = 0;
    cudaError_t st = cudaCreateTextureObject(&obj, &res, &td, nullptr);
    *tex = static_cast<std::uint64_t>(obj);
    return st;
}
int texture_destroy(std::uint64_t tex) {
    return cudaDestroyTextureObject(static_cast<cudaTextureObject_t>(tex));
}

}  // namespace tlx::dev::cuda_backend
