// Test hooks of the reproject unit.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstring>
#include <vector>

#include "device/device.hpp"
#include "device/texture.hpp"
#include "io/raster_info.hpp"
#include "kernels/warp.hpp"
#include "module/bindings.hpp"
#include "reproject/warp_transform.hpp"
#include "reproject/window_plan.hpp"

namespace py = pybind11;

namespace tlx::bind {

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Only projection, geotransform and size are filled; the block layout and the other raster fields
// keep their defaults.
RasterInfo grid_info(const std::string& wkt, const std::array<double, 6>& gt, int width,
                     int height) {
    RasterInfo g;
    g.wkt = wkt;
    g.geotransform = gt;
    g.width = width;
    g.height = height;
    return g;
}

// Runs the warp kernel over a (bands, h, w) source window on the active backend.
FloatArray run_warp(FloatArray window, FloatArray grid_x, FloatArray grid_y, int target_width,
                    int rows, float nodata, bool linear) {
    if (window.ndim() != 3) throw std::invalid_argument("window must be (bands, rows, cols)");
    // Each sample grid is checked only by its total size, so a flat grid and a 2-D grid with the
    // same number of values are both accepted.
    if (grid_x.size() != kWarpGridPoints || grid_y.size() != kWarpGridPoints)
        throw std::invalid_argument("the sample grids need 1024 values each");
    dev::require_backend();
    const int bands = static_cast<int>(window.shape(0));
    const int h = static_cast<int>(window.shape(1));
    const int w = static_cast<int>(window.shape(2));
    dev::Stream stream;
    // The three vectors are declared in this order so that destruction, which runs in reverse,
    // releases handles and textures before the arrays they sample.
    std::vector<dev::Array2D> arrays;
    std::vector<dev::TextureObject> textures;
    std::vector<dev::tex_handle_t> handles;
    for (int b = 0; b < bands; ++b) {
        arrays.emplace_back(w, h);
        // Each band's slice is copied into its own 2-D device array, with a row pitch of w floats.
        // The copies are queued on the stream, which is synchronized before the results are read.
        arrays.back().copy_from_async(window.data(b, 0, 0), sizeof(float) * w, w, h, stream);
    }
    // Textures are made in a second pass, once the arrays vector no longer grows, so no array is
    // relocated after a texture has been made from it.
    for (const auto& a : arrays) {
        textures.emplace_back(a, linear ? dev::Filter::Linear : dev::Filter::Point);
        handles.push_back(textures.back().handle());
    }
    // plane is the size of one output band, so out holds bands × target_width × rows values.
    const std::uint64_t plane = static_cast<std::uint64_t>(target_width) * rows;
    dev::DeviceBuffer<float> gx(kWarpGridPoints), gy(kWarpGridPoints), out(plane * bands);
    dev::DeviceBuffer<dev::tex_handle_t> table(handles.size());
    const std::size_t grid_bytes = sizeof(float) * kWarpGridPoints;
    dev::copy(gx.get(), grid_x.data(), grid_bytes, dev::CopyKind::HostToDevice);
    dev::copy(gy.get(), grid_y.data(), grid_bytes, dev::CopyKind::HostToDevice);
    // The kernel picks each band's texture from this device-side table of handles.
    dev::copy(table.get(), handles.data(), table.bytes(), dev::CopyKind::HostToDevice);
    launch_warp_kernel(gx.get(), gy.get(), table.get(), out.get(), w, h, target_width, rows,
                       bands, nodata, plane, stream);
    stream.synchronize();
    // The result has shape (bands, rows, target_width), one plane per source band.
    FloatArray result({bands, rows, target_width});
    dev::copy(result.mutable_data(), out.get(), out.bytes(), dev::CopyKind::DeviceToHost);
    return result;
}

}  // namespace

void internal_reproject(py::module_& t) {
    t.def(
        "plan_warp_window",
        [](const std::string& source_path, const std::string& target_wkt,
           const std::array<double, 6>& target_gt, int target_width, int row0, int rows,
           int capacity_width, int capacity_height, const std::string& target_crs) {
            const RasterInfo source = probe_raster(source_path);
            // The target grid's height is given as 0 here; only the rows from row0 to row0 + rows
            // - 1 are planned.
            const WarpTransform wt =
                make_warp_transform(source, grid_info(target_wkt, target_gt, target_width, 0));
            // plan_warp_window fills both arrays in place with the sample grid for the target
            // rows.
            FloatArray gx({kWarpGridSide, kWarpGridSide}), gy({kWarpGridSide, kWarpGridSide});
            const WarpWindow w = plan_warp_window(
                wt, target_width, row0, rows,
                {source.width, source.height, capacity_width, capacity_height}, target_crs,
                gx.mutable_data(), gy.mutable_data());
            // The first four values are the source window's x and y origin and its width and
            // height, followed by the two sample grids.
            return py::make_tuple(w.x0, w.y0, w.width, w.height, gx, gy);
        },
        py::arg("source_path"), py::arg("target_wkt"), py::arg("target_gt"),
        py::arg("target_width"), py::arg("row0"), py::arg("rows"), py::arg("capacity_width"),
        py::arg("capacity_height"), py::arg("target_crs") = "");
    t.def(
        "warp_window_capacity",
        [](const std::string& source_path, const std::string& target_wkt,
           const std::array<double, 6>& target_gt, int target_width, int target_height) {
            const RasterInfo source = probe_raster(source_path);
            const RasterInfo target = grid_info(target_wkt, target_gt, target_width, target_height);
            const WindowCapacity c =
                warp_window_capacity(make_warp_transform(source, target), source, target);
            // The returned tuple holds the capacity width and height followed by the x and y
            // scale.
            return py::make_tuple(c.width, c.height, c.scale_x, c.scale_y);
        },
        py::arg("source_path"), py::arg("target_wkt"), py::arg("target_gt"),
        py::arg("target_width"), py::arg("target_height"));
    t.def("warp", &run_warp, py::arg("window"), py::arg("grid_x"), py::arg("grid_y"),
          py::arg("target_width"), py::arg("rows"), py::arg("nodata"), py::arg("linear"));
}

}  // namespace tlx::bind
