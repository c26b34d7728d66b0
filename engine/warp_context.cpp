/*
 * Builds every buffer a warp worker needs: pinned host window planes, one 2-D array and one
 * texture per band, device tables of texture handles and warped-plane pointers, and the sample
 * grid buffers. All sizes are fixed here from the window capacity and warp_pixels.
 */
#include "engine/warp_context.hpp"

#include "kernels/warp.hpp"

namespace tlx {

WarpContext::WarpContext(int bands, int mask_rows, int ww, int wh, std::uint64_t pixels,
                         dev::Filter filter)
    // The warp path reads no mapped input planes: only the output band and spans.
    : io(pixels * sizeof(float), 0, mask_rows), window_width(ww), window_height(wh),
      warp_pixels(pixels) {
    // One window plane is capacity-sized, for example 512 x 512 = 262,144 floats per band, and
    // band b starts at plane * b.
    const std::size_t plane = static_cast<std::size_t>(ww) * wh;
    window_host = dev::PinnedBuffer<float>(plane * bands);
    std::vector<dev::tex_handle_t> handles;
    std::vector<const float*> warped_planes;
    warped_device = dev::DeviceBuffer<float>(pixels * bands);
    window_arrays.reserve(bands);
    window_textures.reserve(bands);
    for (int b = 0; b < bands; ++b) {
        window_host_bands.push_back(window_host.host() + plane * b);
        window_arrays.emplace_back(ww, wh);
        // window_arrays was reserved to bands, so emplace_back never reallocates, and the array
        // each texture was built from stays at the same address.
        window_textures.emplace_back(window_arrays.back(), filter);
        handles.push_back(window_textures.back().handle());
        warped_planes.push_back(warped_device.get() + pixels * b);
    }
    texture_table = dev::DeviceBuffer<dev::tex_handle_t>(handles.size());
    dev::copy(texture_table.get(), handles.data(), texture_table.bytes(),
              dev::CopyKind::HostToDevice);
    warped_band_table = dev::DeviceBuffer<const float*>(warped_planes.size());
    dev::copy(warped_band_table.get(), warped_planes.data(), warped_band_table.bytes(),
              dev::CopyKind::HostToDevice);
    grid_host = dev::PinnedBuffer<float>(2 * static_cast<std::size_t>(kWarpSide) * kWarpSide);
    grid_x_device = dev::DeviceBuffer<float>(static_cast<std::size_t>(kWarpSide) * kWarpSide);
    grid_y_device = dev::DeviceBuffer<float>(static_cast<std::size_t>(kWarpSide) * kWarpSide);
}

}  // namespace tlx
