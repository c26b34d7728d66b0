// 2-D float arrays and texture objects over them.
#pragma once

#include <cstdint>
#include <memory>

#include "device/device.hpp"
#include "device/sampler.hpp"

namespace tlx::dev {

// What a kernel receives for one texture: a cudaTextureObject_t on the CUDA
// backend, the address of a CpuTexture on the CPU backend.
using tex_handle_t = std::uint64_t;

class Array2D {
public:
    Array2D() = default;
    Array2D(int width, int height);
    ~Array2D();
    Array2D(const Array2D&) = delete;
    Array2D& operator=(const Array2D&) = delete;
    Array2D(Array2D&& o) noexcept;
    Array2D& operator=(Array2D&& o) noexcept;

    int width() const { return width_; }
    int height() const { return height_; }
    Backend backend() const { return backend_; }
    void* native() const { return array_; }          // cudaArray_t
    const float* host_data() const { return host_.get(); }  // CPU backend only

    // Copies a width x height block of floats (rows src_pitch bytes apart) into
    // the top-left corner of the array.
    void copy_from_async(const float* src, std::size_t src_pitch, int width, int height,
                         Stream& stream);

private:
    void release() noexcept;
    Backend backend_ = Backend::Cpu;
    int width_ = 0;
    int height_ = 0;
    void* array_ = nullptr;
    DeviceBuffer<float> host_;
};

class TextureObject {
public:
    TextureObject() = default;
    TextureObject(const Array2D& array, Filter filter);
    ~TextureObject();
    TextureObject(const TextureObject&) = delete;
    TextureObject& operator=(const TextureObject&) = delete;
    TextureObject(TextureObject&& o) noexcept;
    TextureObject& operator=(TextureObject&& o) noexcept;

    tex_handle_t handle() const;
    Filter filter() const { return cpu_ ? cpu_->filter : filter_; }

private:
    void release() noexcept;
    Backend backend_ = Backend::Cpu;
    Filter filter_ = Filter::Point;
    std::uint64_t cuda_object_ = 0;
    std::unique_ptr<CpuTexture> cpu_;  // stable address: the handle points at it
};

}  // namespace tlx::dev
