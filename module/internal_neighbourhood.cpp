// Test hooks of the neighbourhood unit.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <bitset>
#include <cstring>
#include <stdexcept>
#include <string>

#include "chain/names.hpp"
#include "device/device.hpp"
#include "kernels/focal.hpp"
#include "kernels/terrain.hpp"
#include "module/bindings.hpp"
#include "neighbourhood/executor.hpp"

namespace py = pybind11;

namespace tlx::bind {

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// A 2-D array staged in mapped write-combined pinned memory, as the executor
// stages its chunks.
struct Staged {
    // The shape is kept beside the buffer so kernels get the row count and pitch without the
    // source array.
    int rows, width;
    dev::PinnedBuffer<float> buffer;

    // Members are initialised before the body runs, so rows and width fall back to 0 for input
    // that is not 2-D, and the check below then throws.
    explicit Staged(const FloatArray& a)
        : rows(a.ndim() == 2 ? static_cast<int>(a.shape(0)) : 0),
          width(a.ndim() == 2 ? static_cast<int>(a.shape(1)) : 0),
          buffer(static_cast<std::size_t>(a.size()), dev::HostAlloc::MappedWriteCombined) {
        if (a.ndim() != 2) throw std::invalid_argument("expected a 2-D array");
        // Copies all size() float32 values. forcecast and c_style guarantee the source is
        // contiguous.
        std::memcpy(buffer.host(), a.data(), buffer.bytes());
    }
};

// Runs launch(input, output, stream) and returns the device output as (planes, rows, width).
template <typename Launch>
FloatArray run_kernel(const Staged& in, int planes, int rows, Launch launch) {
    // A negative row count means the halo rows alone exceed the input. For example, 3 input rows
    // with a focal radius of 2 give 3 - 4 = -1.
    if (rows < 0) throw std::invalid_argument("halo larger than the input");
    const std::size_t n = static_cast<std::size_t>(planes) * rows * in.width;
    dev::DeviceBuffer<float> device(n);
    dev::PinnedBuffer<float> host(n);
    dev::Stream stream;
    launch(in.buffer.device(), device.get(), stream);
    // The device result is copied into the device side of mapped pinned memory. The host side is
    // read only after the stream synchronizes.
    dev::copy_async(host.device(), device.get(), n * sizeof(float), dev::CopyKind::DeviceToHost,
                    stream);
    stream.synchronize();
    FloatArray out({planes, rows, in.width});
    if (n) std::memcpy(out.mutable_data(), host.host(), n * sizeof(float));
    return out;
}

}  // namespace

void internal_neighbourhood(py::module_& t) {
    // Focal statistic of a halo-padded chunk: output row y reads input rows y .. y + 2 radius.
    t.def("focal_kernel", [](FloatArray padded, int radius, const std::string& stat,
                             const std::string& shape) {
        const auto stat_code = lookup_name(kFocalStats, stat);
        const auto shape_code = lookup_name(kFocalShapes, shape);
        // Names are resolved before the backend is required or any memory is staged, so an unknown
        // name fails early.
        if (!stat_code || !shape_code) throw std::invalid_argument("unknown stat or shape");
        dev::require_backend();
        const Staged in(padded);
        // Output rows are the input rows less the halo on both sides. For example, 10 padded rows
        // with radius 2 leave 6 output rows.
        const int rows = in.rows - 2 * radius;
        FloatArray out = run_kernel(in, 1, rows, [&](const float* src, float* dst, dev::Stream& s) {
            launch_focal_kernel(src, dst, in.width, in.rows, in.width, rows, radius, *stat_code,
                                *shape_code, s);
        });
        // run_kernel returns (1, rows, width), and the single plane is dropped to give a 2-D
        // result.
        return out.reshape({rows, in.width});
    });

    // Terrain metric planes of a DEM padded with one row above and below.
    t.def("terrain_kernel", [](FloatArray padded, std::uint32_t mask, float px, float py,
                               float azimuth, float altitude, bool zevenbergen, int unit) {
        dev::require_backend();
        const Staged in(padded);
        const int rows = in.rows - 2;
        // One output plane per set bit of mask. For example, mask 0b101 gives 2 planes.
        const int planes = static_cast<int>(std::bitset<32>(mask).count());
        return run_kernel(in, planes, rows, [&](const float* src, float* dst, dev::Stream& s) {
            // The final argument is the stride between output planes, rows × width values, which
            // matches the (planes, rows, width) layout run_kernel returns.
            launch_terrain_kernel(src, dst, in.width, in.rows, in.width, rows, mask, px, py,
                                  azimuth, altitude, zevenbergen, unit,
                                  static_cast<std::uint64_t>(rows) * in.width, s);
        });
    });

    // Chunk rows and thread count of the neighbourhood executor.
    t.def("neighbourhood_sizing", [](int width, int height, int block_height, int halo, int planes,
                                     int threads, std::uint64_t host_limit,
                                     std::uint64_t device_limit) {
        const auto s = neighbourhood_sizing(width, height, block_height, halo, planes, threads,
                                            host_limit, device_limit);
        return std::make_pair(s.rows, s.threads);
    });
}

}  // namespace tlx::bind
