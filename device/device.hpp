// The device layer: streams, memory, copies and textures over two backends.
//
// The backend is chosen once per process from TELLURIX_DEVICE (auto, cpu or
// cuda). The CPU backend runs every enqueued operation at once on the calling
// thread, so a stream is always idle after an enqueue returns; mapped pinned
// memory is ordinary aligned host memory whose device alias is the same pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace tlx::dev {

enum class Backend { Cpu, Cuda };

struct DeviceInfo {
    std::string requested;   // "auto", "cpu" or "cuda"
    Backend backend = Backend::Cpu;
    std::string name;        // device name, or the host CPU's for the CPU backend
    std::string error;       // why CUDA was not usable, empty otherwise
    std::size_t free_bytes = 0;
    std::size_t total_bytes = 0;
};

// The process-wide backend. Never throws.
Backend backend();
const char* backend_name(Backend b);

// Throws "CUDA error: ..." when TELLURIX_DEVICE=cuda asked for a device that is
// not usable. Every execution calls this before touching the device.
void require_backend();

// Backend, device name and current memory figures.
DeviceInfo device_info();

// Free and total memory of the device (host physical memory for the CPU backend).
std::pair<std::size_t, std::size_t> mem_info();

// Raises "CUDA error: <runtime message>" for a nonzero CUDA status.
void check_cuda_status(int status);

class Stream {
public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Stream(Stream&& other) noexcept;
    Stream& operator=(Stream&& other) noexcept;

    Backend backend() const { return backend_; }
    void* native() const { return handle_; }  // cudaStream_t on the CUDA backend
    // Waits for all enqueued work; raises "CUDA error: ..." when any of it failed.
    void synchronize();

private:
    void release() noexcept;
    Backend backend_;
    void* handle_ = nullptr;
};

enum class HostAlloc { Mapped, MappedWriteCombined };

namespace detail {
void* alloc_pinned(std::size_t bytes, HostAlloc kind);
void free_pinned(void* p) noexcept;
void* pinned_device_alias(void* host);
void* alloc_device(std::size_t bytes);
void free_device(void* p) noexcept;
}  // namespace detail

// Page-locked host memory mapped into the device address space.
template <typename T>
class PinnedBuffer {
public:
    PinnedBuffer() = default;
    explicit PinnedBuffer(std::size_t count, HostAlloc kind = HostAlloc::Mapped)
        : count_(count) {
        if (count == 0) return;
        host_ = static_cast<T*>(detail::alloc_pinned(count * sizeof(T), kind));
        device_ = static_cast<T*>(detail::pinned_device_alias(host_));
    }
    ~PinnedBuffer() { detail::free_pinned(host_); }
    PinnedBuffer(const PinnedBuffer&) = delete;
    PinnedBuffer& operator=(const PinnedBuffer&) = delete;
    PinnedBuffer(PinnedBuffer&& o) noexcept { swap(o); }
    PinnedBuffer& operator=(PinnedBuffer&& o) noexcept {
        PinnedBuffer tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    T* host() const { return host_; }
    T* device() const { return device_; }
    std::size_t size() const { return count_; }
    std::size_t bytes() const { return count_ * sizeof(T); }

private:
    void swap(PinnedBuffer& o) noexcept {
        std::swap(host_, o.host_);
        std::swap(device_, o.device_);
        std::swap(count_, o.count_);
    }
    T* host_ = nullptr;
    T* device_ = nullptr;
    std::size_t count_ = 0;
};

// Memory in the device's own address space (host memory on the CPU backend).
template <typename T>
class DeviceBuffer {
public:
    DeviceBuffer() = default;
    explicit DeviceBuffer(std::size_t count) : count_(count) {
        if (count) ptr_ = static_cast<T*>(detail::alloc_device(count * sizeof(T)));
    }
    ~DeviceBuffer() { detail::free_device(ptr_); }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;
    DeviceBuffer(DeviceBuffer&& o) noexcept { swap(o); }
    DeviceBuffer& operator=(DeviceBuffer&& o) noexcept {
        DeviceBuffer tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    T* get() const { return ptr_; }
    std::size_t size() const { return count_; }
    std::size_t bytes() const { return count_ * sizeof(T); }

private:
    void swap(DeviceBuffer& o) noexcept {
        std::swap(ptr_, o.ptr_);
        std::swap(count_, o.count_);
    }
    T* ptr_ = nullptr;
    std::size_t count_ = 0;
};

enum class CopyKind { HostToDevice, DeviceToHost, DeviceToDevice, HostToHost };

void copy(void* dst, const void* src, std::size_t bytes, CopyKind kind);
void copy_async(void* dst, const void* src, std::size_t bytes, CopyKind kind, Stream& stream);
void fill(void* dst, int byte, std::size_t bytes);
void fill_async(void* dst, int byte, std::size_t bytes, Stream& stream);

}  // namespace tlx::dev
