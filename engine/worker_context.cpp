#include "engine/worker_context.hpp"

#include <cstring>

namespace tlx {

WorkerContext::WorkerContext(std::size_t bytes, int bands, int mask_rows) {
    // Planes start on 64-byte boundaries: the algebra kernel loads four floats
    // at a time from every band.
    const std::size_t plane = (bytes / sizeof(float) + 15) & ~std::size_t{15};
    band_bytes = plane * sizeof(float);
    // Not zero-filled: every read into it is checked and covers the whole chunk.
    input_host = dev::PinnedBuffer<float>(plane * bands, dev::HostAlloc::MappedWriteCombined);
    output_host = dev::PinnedBuffer<float>(plane);
    for (int b = 0; b < bands; ++b) {
        input_host_bands.push_back(input_host.host() + plane * b);
        input_device_bands.push_back(input_host.device() + plane * b);
    }
    output_device = output_host.device();
    input_band_table = dev::DeviceBuffer<const float*>(input_device_bands.size());
    dev::copy(input_band_table.get(), input_device_bands.data(),
              input_device_bands.size() * sizeof(const float*), dev::CopyKind::HostToDevice);
    if (mask_rows > 0) {
        span_host = dev::PinnedBuffer<GpuSpanRow>(static_cast<std::size_t>(mask_rows));
        std::memset(static_cast<void*>(span_host.host()), 0, span_host.bytes());
        span_device = span_host.device();
    }
}

}  // namespace tlx
