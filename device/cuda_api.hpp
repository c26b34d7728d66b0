// The CUDA backend's entry points, implemented against the CUDA runtime in
// cuda_backend.cu. Only compiled in when the module is built with CUDA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tlx::dev::cuda_backend {

// Returns 0 and fills name when a device is usable, else the runtime status.
int probe_device(std::string& name, std::string& error);
const char* error_string(int status);
int mem_info(std::size_t& free_bytes, std::size_t& total_bytes);

int stream_create(void** stream);
int stream_destroy(void* stream);
int stream_synchronize(void* stream);

int host_alloc(void** p, std::size_t bytes, bool write_combined);
int host_free(void* p);
int host_device_alias(void** device, void* host);
int device_alloc(void** p, std::size_t bytes);
int device_free(void* p);

// kind: 0 host to device, 1 device to host, 2 device to device, 3 host to host
int memcpy_sync(void* dst, const void* src, std::size_t bytes, int kind);
int memcpy_async(void* dst, const void* src, std::size_t bytes, int kind, void* stream);
int memset_sync(void* dst, int byte, std::size_t bytes);
int memset_async(void* dst, int byte, std::size_t bytes, void* stream);

int array_create(void** array, int width, int height);
int array_free(void* array);
int array_copy_2d_async(void* array, const float* src, std::size_t src_pitch, int width,
                        int height, void* stream);
int texture_create(std::uint64_t* tex, void* array, bool linear);
int texture_destroy(std::uint64_t tex);

}  // namespace tlx::dev::cuda_backend
