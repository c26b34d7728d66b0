// Result records handed to Python.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "io/raster_info.hpp"

namespace tlx {

// Hands out memory that is already zero (calloc: fresh pages from the kernel for
// large blocks), so a zero-filled result costs no pass over its memory; the
// pages are touched first by the workers that fill them.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) > 0) ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const ZeroedAllocator<U>&) const { return false; }
};

struct RasterResult {
    std::int32_t width = 0;
    std::int32_t height = 0;
    RasterInfo grid;
    std::string proj;
    std::array<double, 6> geotransform{};
    std::vector<float, ZeroedAllocator<float>> data;  // width x height, row-major, zero at creation
};

struct ZoneResult {
    std::int32_t zone_id = 0;
    double mean = 0.0;
    double min = 0.0;
    double max = 0.0;
    double std_dev = 0.0;
    std::int64_t count = 0;
    double sum = 0.0;
};

}  // namespace tlx
