// tellurix._internal: hooks into the engine's building blocks for the test
// suite and for diagnostics. Not part of the public API.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>

#include "chain/chain.hpp"
#include "chain/memory_check.hpp"
#include "chain/producers.hpp"
#include "chain/results.hpp"
#include "engine/chunk_sizing.hpp"
#include "device/device.hpp"
#include "device/texture.hpp"
#include "io/raster_info.hpp"
#include "kernels/selftest.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace tlx::bind {

namespace {

// Copies every Operation field into a dict keyed by the field name, so tests can inspect a chain's
// recorded steps; extent becomes a 4-tuple.
py::dict operation_dict(const Operation& op) {
    py::dict d;
    d["kind"] = op.kind;
    d["expression"] = op.expression;
    d["clip_geojson"] = op.clip_geojson;
    d["target_crs"] = op.target_crs;
    d["res_x"] = op.res_x;
    d["res_y"] = op.res_y;
    d["resampling"] = op.resampling;
    d["nodata"] = op.nodata;
    d["has_extent"] = op.has_extent;
    d["extent"] = py::make_tuple(op.extent[0], op.extent[1], op.extent[2], op.extent[3]);
    d["stat"] = op.stat;
    d["radius"] = op.radius;
    d["shape"] = op.shape;
    d["clamp_border"] = op.clamp_border;
    d["metrics"] = op.metrics;
    d["unit"] = op.unit;
    d["sun_azimuth"] = op.sun_azimuth;
    d["sun_altitude"] = op.sun_altitude;
    d["method"] = op.method;
    d["cell_size_x"] = op.cell_size_x;
    d["cell_size_y"] = op.cell_size_y;
    d["metric_mask"] = op.metric_mask;
    d["metric_count"] = op.metric_count;
    d["features"] = op.features;
    d["window"] = op.window;
    d["levels"] = op.levels;
    d["averaged"] = op.averaged;
    d["log_scale"] = op.log_scale;
    d["val_min"] = op.val_min;
    d["val_max"] = op.val_max;
    d["auto_range"] = op.auto_range;
    d["out_bands"] = op.out_bands;
    d["zonal_geojson"] = op.zonal_geojson;
    d["stats"] = op.stats;
    d["band"] = op.band;
    return d;
}

// Copies a probed RasterInfo into a dict; geotransform becomes a list of doubles.
py::dict info_dict(const RasterInfo& r) {
    py::dict d;
    d["width"] = r.width;
    d["height"] = r.height;
    d["block_width"] = r.block_width;
    d["block_height"] = r.block_height;
    d["tiled"] = r.tiled;
    d["data_type"] = r.data_type;
    d["band_count"] = r.band_count;
    d["predictor"] = r.predictor;
    d["interleave"] = r.interleave;
    d["compression"] = r.compression;
    d["rows_per_strip"] = r.rows_per_strip;
    d["geotransform"] = std::vector<double>(r.geotransform.begin(), r.geotransform.end());
    d["wkt"] = r.wkt;
    return d;
}

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

}  // namespace

// Creates the _internal submodule. The internal_algebra, internal_reproject and
// internal_neighbourhood calls below add their hooks to the same submodule.
void internal_module(py::module_& m) {
    py::module_ t = m.def_submodule("_internal", "Engine building blocks for tests.");
    t.def("chain_path", [](const Chain& c) { return c.path(); });
    t.def("chain_ops", [](const Chain& c) {
        py::list out;
        // Returns one dict per recorded operation, in the order given by c.ops().
        for (const auto& op : c.ops()) out.append(operation_dict(op));
        return out;
    });
    t.def("probe", [](const std::string& path) { return info_dict(probe_raster(path)); });
    t.def("memory_check_message", &memory_check_message, py::arg("required"), py::arg("available"));
    // extra_copies defaults to 0; every other sizing input must be given.
    t.def("raster_chunk_rows", &raster_chunk_rows, py::arg("width"), py::arg("height"),
          py::arg("block_height"), py::arg("bands"), py::arg("threads"), py::arg("host_budget"),
          py::arg("extra_copies") = 0);
    t.def("live_producer_count", &live_producer_count);
    // Builds a ZoneResult by aggregate order, zone_id first and sum last, so the argument order
    // must match the struct's field order.
    t.def("zone_result", [](int zone_id, double mean, double min, double max, double std_dev,
                            std::int64_t count, double sum) {
        return ZoneResult{zone_id, mean, min, max, std_dev, count, sum};
    });
    internal_algebra(t);
    internal_reproject(t);
    internal_neighbourhood(t);

    // Runs the device layer's self-test kernel through pinned memory and a stream.
    t.def("scale_offset", [](FloatArray values, float scale, float offset) {
        // require_backend runs before any buffer or stream is created.
        dev::require_backend();
        const std::size_t n = static_cast<std::size_t>(values.size());
        // Data goes from the host into pinned staging, then to the device, is scaled there, and
        // returns through the same staging buffer. The stream orders both copies around the
        // kernel.
        dev::PinnedBuffer<float> staging(n);
        dev::DeviceBuffer<float> device(n);
        dev::Stream stream;
        std::memcpy(staging.host(), values.data(), n * sizeof(float));
        dev::copy_async(device.get(), staging.device(), n * sizeof(float),
                        dev::CopyKind::HostToDevice, stream);
        launch_scale_offset(device.get(), n, scale, offset, stream);
        dev::copy_async(staging.device(), device.get(), n * sizeof(float),
                        dev::CopyKind::DeviceToHost, stream);
        // Staging may be read only after the stream has finished the copy back.
        stream.synchronize();
        // The output keeps the input's shape. forcecast has already converted the input to
        // C-ordered float32.
        FloatArray out(values.request().shape);
        std::memcpy(out.mutable_data(), staging.host(), n * sizeof(float));
        return out;
    });

    // Samples a 2-D float image through an Array2D and a texture object with the
    // CPU sampler (point filtering for linear=False).
    t.def("sample_texture", [](FloatArray image, FloatArray xs, FloatArray ys, bool linear) {
        // Rows come from shape(0) and columns from shape(1), so the image is indexed [y][x].
        if (image.ndim() != 2) throw std::invalid_argument("image must be 2-D");
        if (xs.size() != ys.size()) throw std::invalid_argument("xs and ys differ in length");
        dev::require_backend();
        const int h = static_cast<int>(image.shape(0));
        const int w = static_cast<int>(image.shape(1));
        dev::Stream stream;
        dev::Array2D array(w, h);
        // The row pitch is w floats because the image is C-contiguous.
        array.copy_from_async(image.data(), sizeof(float) * w, w, h, stream);
        dev::TextureObject tex(array, linear ? dev::Filter::Linear : dev::Filter::Point);
        // Waits for the copy into the array to finish before any sampling.
        stream.synchronize();
        // Only a CPU handle can be reinterpreted as a CpuTexture below, so other backends are
        // rejected once the setup has run.
        if (stream.backend() != dev::Backend::Cpu)
            throw std::runtime_error("sample_texture runs on the CPU backend only");
        const auto* cpu = reinterpret_cast<const dev::CpuTexture*>(tex.handle());
        FloatArray out(xs.size());
        // xs and ys are read flat, so any shapes with equal sizes work; the result is always 1-D.
        for (py::ssize_t i = 0; i < xs.size(); ++i)
            out.mutable_data()[i] = dev::sample_texture(*cpu, xs.data()[i], ys.data()[i]);
        return out;
    });
}

}  // namespace tlx::bind
