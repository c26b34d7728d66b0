/*
 * Picks the backend once, on first use, from TELLURIX_DEVICE and a CUDA probe. It then sends
 * streams, allocations, copies and fills either to the CUDA wrapper or to plain host memory calls.
 * The choice is cached in a function-local static, so every later call sees the same backend, name
 * and error. Each allocate and free pair asks that cached backend, so memory goes back to the
 * backend that gave it out. Asynchronous copies and fills follow the stream's own backend, and on
 * the CPU path they run at once.
 */
#include "device/device.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

#ifdef TLX_WITH_CUDA
#include "device/cuda_api.hpp"
#endif

namespace tlx::dev {

namespace {

// CPU-backend allocations are rounded up to a multiple of this alignment before aligned_alloc.
constexpr std::size_t kHostAlignment = 64;

struct Selection {
    std::string requested;
    Backend backend = Backend::Cpu;
    std::string name;
    std::string error;   // message raised by require_backend, empty when usable
};

// Returns the text after the colon of the first line starting with "model name", with leading
// spaces removed. The result is empty if nothing follows the colon, and "host CPU" if the file is
// unreadable or has no such line.
std::string host_cpu_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            auto pos = line.find(':');
            if (pos != std::string::npos) {
                auto start = line.find_first_not_of(' ', pos + 1);
                return start == std::string::npos ? std::string() : line.substr(start);
            }
        }
    }
    return "host CPU";
}

// An unknown value records an error and stays on the CPU. With auto or cuda, a usable device wins.
// A failed probe falls back to the CPU silently under auto, but under cuda it stores the probe's
// message for require_backend.
Selection select_backend() {
    Selection s;
    const char* env = std::getenv("TELLURIX_DEVICE");
    // An unset or empty variable counts as auto.
    s.requested = (env && *env) ? env : "auto";
    if (s.requested != "auto" && s.requested != "cpu" && s.requested != "cuda") {
        s.error = "TELLURIX_DEVICE must be auto, cpu or cuda, not: " + s.requested;
        s.name = host_cpu_name();
        return s;
    }
    if (s.requested != "cpu") {
#ifdef TLX_WITH_CUDA
        std::string name, err;
        if (cuda_backend::probe_device(name, err) == 0) {
            s.backend = Backend::Cuda;
            s.name = name;
            return s;
        }
        if (s.requested == "cuda") s.error = "CUDA error: " + err;
#else
        if (s.requested == "cuda")
            s.error = "CUDA error: this build of tellurix has no CUDA backend";
#endif
    }
    s.name = host_cpu_name();
    return s;
}

const Selection& selection() {
    // The static is initialised once, thread-safely, so the environment is read and the device
    // probed a single time per process.
    static const Selection s = select_backend();
    return s;
}

#ifdef TLX_WITH_CUDA
void check(int status) { check_cuda_status(status); }
bool on_cuda() { return selection().backend == Backend::Cuda; }
#endif

std::pair<std::size_t, std::size_t> host_memory() {
    const long page = sysconf(_SC_PAGESIZE);
    const long avail = sysconf(_SC_AVPHYS_PAGES);
    const long total = sysconf(_SC_PHYS_PAGES);
    return {static_cast<std::size_t>(avail) * static_cast<std::size_t>(page),
            static_cast<std::size_t>(total) * static_cast<std::size_t>(page)};
}

void* aligned_host_alloc(std::size_t bytes) {
    // Rounds up to a multiple of 64: 100 bytes become 128, and 64 stays 64. A zero-byte request
    // still gets one 64-byte block, so a usable pointer comes back.
    const std::size_t rounded = (bytes + kHostAlignment - 1) / kHostAlignment * kHostAlignment;
    void* p = std::aligned_alloc(kHostAlignment, rounded ? rounded : kHostAlignment);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

Backend backend() { return selection().backend; }

const char* backend_name(Backend b) { return b == Backend::Cuda ? "cuda" : "cpu"; }

void require_backend() {
    // Throws the stored message on every call, so each execution reports the failure, not only the
    // first.
    if (!selection().error.empty()) throw std::runtime_error(selection().error);
}

std::pair<std::size_t, std::size_t> mem_info() {
#ifdef TLX_WITH_CUDA
    if (on_cuda()) {
        std::size_t f = 0, t = 0;
        check(cuda_backend::mem_info(f, t));
        return {f, t};
    }
#endif
    return host_memory();
}

DeviceInfo device_info() {
    const Selection& s = selection();
    DeviceInfo info;
    info.requested = s.requested;
    info.backend = s.backend;
    info.name = s.name;
    info.error = s.error;
    auto mem = mem_info();
    info.free_bytes = mem.first;
    info.total_bytes = mem.second;
    return info;
}

void check_cuda_status(int status) {
    if (status == 0) return;
#ifdef TLX_WITH_CUDA
    throw std::runtime_error(std::string("CUDA error: ") + cuda_backend::error_string(status));
#else
    throw std::runtime_error("CUDA error: status " + std::to_string(status));
#endif
}

// ---- streams ----

Stream::Stream() : backend_(selection().backend) {
#ifdef TLX_WITH_CUDA
    if (backend_ == Backend::Cuda) check(cuda_backend::stream_create(&handle_));
#endif
}

Stream::~Stream() { release(); }

// The moved-from stream keeps its backend but loses its handle, so its destructor destroys
// nothing.
Stream::Stream(Stream&& other) noexcept : backend_(other.backend_), handle_(other.handle_) {
    other.handle_ = nullptr;
}

Stream& Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        // Destroys this stream's own handle before taking over the other's, so no handle is lost.
        release();
        backend_ = other.backend_;
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void Stream::release() noexcept {
#ifdef TLX_WITH_CUDA
    if (handle_) cuda_backend::stream_destroy(handle_);
#endif
    handle_ = nullptr;
}

// On the CPU backend the work has already run, so there is nothing to wait for.
void Stream::synchronize() {
#ifdef TLX_WITH_CUDA
    if (backend_ == Backend::Cuda) check(cuda_backend::stream_synchronize(handle_));
#endif
}

// ---- memory ----

namespace detail {

void* alloc_pinned(std::size_t bytes, HostAlloc kind) {
#ifdef TLX_WITH_CUDA
    if (on_cuda()) {
        void* p = nullptr;
        check(cuda_backend::host_alloc(&p, bytes, kind == HostAlloc::MappedWriteCombined));
        return p;
    }
#endif
    // On the CPU backend, pinned memory is ordinary aligned memory, and its device alias is the
    // same pointer.
    return aligned_host_alloc(bytes);
}

void free_pinned(void* p) noexcept {
    if (!p) return;
#ifdef TLX_WITH_CUDA
    if (on_cuda()) {
        cuda_backend::host_free(p);
        return;
    }
#endif
    std::free(p);
}

void* pinned_device_alias(void* host) {
#ifdef TLX_WITH_CUDA
    if (on_cuda() && host) {
        void* d = nullptr;
        check(cuda_backend::host_device_alias(&d, host));
        return d;
    }
#endif
    // On the CPU backend, or for a null pointer, the host address itself is returned as the device
    // address.
    return host;
}

void* alloc_device(std::size_t bytes) {
#ifdef TLX_WITH_CUDA
    if (on_cuda()) {
        void* p = nullptr;
        check(cuda_backend::device_alloc(&p, bytes));
        return p;
    }
#endif
    return aligned_host_alloc(bytes);
}

void free_device(void* p) noexcept {
    if (!p) return;
#ifdef TLX_WITH_CUDA
    if (on_cuda()) {
        cuda_backend::device_free(p);
        return;
    }
#endif
    std::free(p);
}

}  // namespace detail

// ---- copies and fills ----

void copy(void* dst, const void* src, std::size_t bytes, CopyKind kind) {
    // Zero-length requests return before either pointer is used, so empty buffers with null
    // pointers pass.
    if (bytes == 0) return;
#ifdef TLX_WITH_CUDA
    if (on_cuda()) {
        check(cuda_backend::memcpy_sync(dst, src, bytes, static_cast<int>(kind)));
        return;
    }
#endif
    // memmove handles overlapping ranges. The copy kind is ignored here, because all CPU-backend
    // memory is host memory.
    std::memmove(dst, src, bytes);
}

void copy_async(void* dst, const void* src, std::size_t bytes, CopyKind kind, Stream& stream) {
    if (bytes == 0) return;
#ifdef TLX_WITH_CUDA
    // Decided by the stream's backend, which a stream takes from the cached selection when it is
    // constructed.
    if (stream.backend() == Backend::Cuda) {
        check(cuda_backend::memcpy_async(dst, src, bytes, static_cast<int>(kind), stream.native()));
        return;
    }
#endif
    std::memmove(dst, src, bytes);
}

void fill(void* dst, int byte, std::size_t bytes) {
    if (bytes == 0) return;
#ifdef TLX_WITH_CUDA
    if (on_cuda()) {
        check(cuda_backend::memset_sync(dst, byte, bytes));
        return;
    }
#endif
    // As with memset, only the low byte of byte is stored, so 0x101 fills with 0x01.
    std::memset(dst, byte, bytes);
}

void fill_async(void* dst, int byte, std::size_t bytes, Stream& stream) {
    if (bytes == 0) return;
#ifdef TLX_WITH_CUDA
    if (stream.backend() == Backend::Cuda) {
        check(cuda_backend::memset_async(dst, byte, bytes, stream.native()));
        return;
    }
#endif
    std::memset(dst, byte, bytes);
}

}  // namespace tlx::dev
