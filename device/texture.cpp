/*
 * Builds 2-D float arrays, and textures that read them, on either backend. Array2D holds either a
 * CUDA array or a zero-filled host buffer of width times height floats, and copy_from_async writes
 * a block into its top-left corner. TextureObject either wraps a CUDA texture object or owns a
 * CpuTexture describing the host buffer. The address of that CpuTexture is the handle kernels
 * receive. A CPU texture points into the array's buffer without copying it, so the array must
 * outlive the texture.
 */
#include "device/texture.hpp"

#include <cstring>
#include <stdexcept>

#ifdef TLX_WITH_CUDA
#include "device/cuda_api.hpp"
#endif

namespace tlx::dev {

// The backend comes from the process-wide selection at construction, and later calls on this array
// follow it.
Array2D::Array2D(int width, int height) : backend_(backend()), width_(width), height_(height) {
    if (width < 1 || height < 1)
        throw std::invalid_argument("Array2D needs a positive size, got " + std::to_string(width) +
                                    " x " + std::to_string(height));
#ifdef TLX_WITH_CUDA
    if (backend_ == Backend::Cuda) {
        check_cuda_status(cuda_backend::array_create(&array_, width, height));
        return;
    }
#endif
    host_ = DeviceBuffer<float>(static_cast<std::size_t>(width) * height);
    // The host buffer comes from aligned_alloc, which does not clear memory. Zeroing it makes
    // texels outside any later copy read as 0.
    std::memset(host_.get(), 0, host_.bytes());
}

Array2D::~Array2D() { release(); }

Array2D::Array2D(Array2D&& o) noexcept
    : backend_(o.backend_), width_(o.width_), height_(o.height_), array_(o.array_),
      host_(std::move(o.host_)) {
    o.array_ = nullptr;
    // Zero size marks the moved-from array as empty. Its host buffer has already moved along with
    // it.
    o.width_ = o.height_ = 0;
}

Array2D& Array2D::operator=(Array2D&& o) noexcept {
    if (this != &o) {
        release();
        backend_ = o.backend_;
        width_ = o.width_;
        height_ = o.height_;
        array_ = o.array_;
        host_ = std::move(o.host_);
        o.array_ = nullptr;
        o.width_ = o.height_ = 0;
    }
    return *this;
}

void Array2D::release() noexcept {
#ifdef TLX_WITH_CUDA
    if (array_) cuda_backend::array_free(array_);
#endif
    array_ = nullptr;
}

void Array2D::copy_from_async(const float* src, std::size_t src_pitch, int width, int height,
                              Stream& stream) {
    // Rejects blocks larger than the array, such as 300 x 200 into 256 x 256, as well as negative
    // sizes.
    if (width > width_ || height > height_ || width < 0 || height < 0)
        throw std::invalid_argument("copy of " + std::to_string(width) + " x " +
                                    std::to_string(height) + " does not fit an array of " +
                                    std::to_string(width_) + " x " + std::to_string(height_));
#ifdef TLX_WITH_CUDA
    if (backend_ == Backend::Cuda) {
        check_cuda_status(cuda_backend::array_copy_2d_async(array_, src, src_pitch, width, height,
                                                            stream.native()));
        return;
    }
#endif
    const char* s = reinterpret_cast<const char*>(src);
    // Rows are read src_pitch bytes apart but written width_ floats apart, so a narrower block
    // lands left-aligned. The rest of each row keeps its previous values. The copy finishes before
    // returning, and the stream is not used.
    for (int y = 0; y < height; ++y)
        std::memcpy(host_.get() + static_cast<std::size_t>(y) * width_, s + y * src_pitch,
                    sizeof(float) * width);
}

TextureObject::TextureObject(const Array2D& array, Filter filter)
    : backend_(array.backend()), filter_(filter) {
#ifdef TLX_WITH_CUDA
    if (backend_ == Backend::Cuda) {
        check_cuda_status(
            cuda_backend::texture_create(&cuda_object_, array.native(), filter == Filter::Linear));
        return;
    }
#endif
    // Describes the array's buffer by pointer, without copying the texels.
    cpu_ = std::make_unique<CpuTexture>();
    cpu_->data = array.host_data();
    cpu_->width = array.width();
    cpu_->height = array.height();
    cpu_->filter = filter;
}

TextureObject::~TextureObject() { release(); }

TextureObject::TextureObject(TextureObject&& o) noexcept
    : backend_(o.backend_), filter_(o.filter_), cuda_object_(o.cuda_object_),
      cpu_(std::move(o.cpu_)) {
    // Clearing the source's handle stops its destructor from destroying the texture this object
    // now owns.
    o.cuda_object_ = 0;
}

TextureObject& TextureObject::operator=(TextureObject&& o) noexcept {
    if (this != &o) {
        release();
        backend_ = o.backend_;
        filter_ = o.filter_;
        cuda_object_ = o.cuda_object_;
        cpu_ = std::move(o.cpu_);
        o.cuda_object_ = 0;
    }
    return *this;
}

void TextureObject::release() noexcept {
#ifdef TLX_WITH_CUDA
    if (cuda_object_) cuda_backend::texture_destroy(cuda_object_);
#endif
    cuda_object_ = 0;
}

tex_handle_t TextureObject::handle() const {
    // The handle is the heap address of the CpuTexture. It stays valid when this object moves,
    // because only the unique_ptr moves, not the CpuTexture.
    if (cpu_) return reinterpret_cast<tex_handle_t>(cpu_.get());
    return cuda_object_;
}

}  // namespace tlx::dev
