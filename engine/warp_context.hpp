// The working set of one warp worker thread: the common I/O group (output
// buffer, clip span rows, stream) plus the source window, its texture-backed
// arrays, the sample grid and the warped band planes.
#pragma once

#include <cstdint>
#include <vector>

#include "device/device.hpp"
#include "device/texture.hpp"
#include "engine/worker_context.hpp"

namespace tlx {

struct WarpContext {
    WorkerContext io;
    int window_width;                       // capacity of every window
    int window_height;
    dev::PinnedBuffer<float> window_host;   // band planes of window_width x window_height
    std::vector<float*> window_host_bands;
    std::vector<dev::Array2D> window_arrays;
    std::vector<dev::TextureObject> window_textures;
    dev::DeviceBuffer<dev::tex_handle_t> texture_table;
    dev::PinnedBuffer<float> grid_host;     // sample grid x (1024 floats), then y
    dev::DeviceBuffer<float> grid_x_device;
    dev::DeviceBuffer<float> grid_y_device;
    std::uint64_t warp_pixels;              // pixels per warped band plane
    dev::DeviceBuffer<float> warped_device;
    dev::DeviceBuffer<const float*> warped_band_table;

    WarpContext(int bands, int mask_rows, int window_width, int window_height,
                std::uint64_t warp_pixels, dev::Filter filter);
};

}  // namespace tlx
