// The I/O working set of one worker thread: pinned chunk buffers mapped into
// the device address space, the band pointer table, clip span rows and a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/device.hpp"
#include "kernels/span_row.hpp"

namespace tlx {

struct WorkerContext {
    std::size_t band_bytes = 0;                   // plane stride, padded for aligned loads
    dev::PinnedBuffer<float> input_host;          // band planes, band after band
    std::vector<float*> input_host_bands;
    std::vector<const float*> input_device_bands;
    dev::PinnedBuffer<float> output_host;         // one band of chunk output
    float* output_device = nullptr;
    dev::DeviceBuffer<const float*> input_band_table;
    dev::PinnedBuffer<GpuSpanRow> span_host;      // one row per chunk row; empty without clip
    GpuSpanRow* span_device = nullptr;
    dev::Stream stream;

    // bands planes of band_bytes each; mask_rows span rows (0: no clip).
    WorkerContext(std::size_t band_bytes, int bands, int mask_rows);
};

}  // namespace tlx
