// Test hooks of the algebra unit: expression compiler, algebra machine, clip
// rasterizer and mask, plan compilation and target-grid planning.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <stdexcept>

#include <gdal.h>
#include <ogr_geometry.h>

#include "algebra/clip_spans.hpp"
#include "algebra/expression.hpp"
#include "algebra/plan.hpp"
#include "chain/chain.hpp"
#include "device/device.hpp"
#include "kernels/algebra.hpp"
#include "kernels/mask.hpp"
#include "module/bindings.hpp"
#include "reproject/target_grid.hpp"

namespace py = pybind11;

namespace tlx::bind {

namespace {

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;
using Step = std::tuple<std::int32_t, float, std::int32_t>;  // op, value, band

// Each instruction becomes an (op, value, band) tuple, the same shape that raster_algebra takes as
// its program, so a compiled program can be fed straight back in.
py::list program_list(const std::vector<Instruction>& program) {
    py::list out;
    for (const Instruction& ins : program) out.append(py::make_tuple(ins.op, ins.value, ins.band));
    return out;
}

// Maps each row to a flat list of (start, end) pairs. Only the first count spans of each record
// are used, and when a row has several records their spans are concatenated in record order.
py::dict span_dict(const SpanMap& spans) {
    py::dict out;
    for (const auto& [row, records] : spans) {
        py::list ranges;
        for (const GpuSpanRow& r : records)
            for (int k = 0; k < r.count; ++k)
                ranges.append(py::make_tuple(r.spans[k][0], r.spans[k][1]));
        // Keys are Python ints, so the dict can be indexed by row number directly.
        out[py::int_(row)] = ranges;
    }
    return out;
}

py::dict grid_dict(const RasterInfo& g) {
    py::dict d;
    d["width"] = g.width;
    d["height"] = g.height;
    d["geotransform"] = std::vector<double>(g.geotransform.begin(), g.geotransform.end());
    d["wkt"] = g.wkt;
    // The layout tuple is positional: block width, block height, tiled, data type, band count,
    // predictor, interleave, compression, rows per strip.
    d["layout"] = py::make_tuple(g.block_width, g.block_height, g.tiled, g.data_type,
                                 g.band_count, g.predictor, g.interleave, g.compression,
                                 g.rows_per_strip);
    return d;
}

// Runs a program on the current backend through mapped pinned memory.
FloatArray run_algebra(const std::vector<Step>& steps, const std::vector<FloatArray>& bands,
                       std::uint64_t pixels) {
    std::vector<Instruction> program;
    for (const auto& [op, value, band] : steps) {
        // Only load-band steps are checked against the number of bands passed in. For example,
        // with two bands, slot 2 is rejected and slots 0 and 1 are accepted. The band field of
        // other ops is passed through unchecked.
        if (op == OP_LOAD_BAND && (band < 0 || band >= static_cast<int>(bands.size())))
            throw std::invalid_argument("band slot out of range: " + std::to_string(band));
        program.push_back({op, value, band});
    }
    program_depth(program, "test program");
    // Bands longer than pixels are allowed, and only their first pixels values are copied. A
    // shorter band is rejected before any device memory is allocated.
    for (const auto& b : bands)
        if (static_cast<std::uint64_t>(b.size()) < pixels)
            throw std::invalid_argument("band shorter than pixels");
    dev::require_backend();
    dev::Stream stream;
    dev::PinnedBuffer<Instruction> code(program.size());
    // An empty program or zero pixels skips the memcpy, since the source pointer may then be null.
    if (!program.empty())
        std::memcpy(code.host(), program.data(), program.size() * sizeof(Instruction));
    std::vector<dev::PinnedBuffer<float>> planes;
    dev::PinnedBuffer<const float*> pointers(bands.size());
    // A program's band slot k selects pointers[k], the device address of the k-th staged plane. So
    // the slot numbers validated above index bands in the order they were passed.
    for (std::size_t k = 0; k < bands.size(); ++k) {
        planes.emplace_back(pixels);
        if (pixels) std::memcpy(planes[k].host(), bands[k].data(), pixels * sizeof(float));
        pointers.host()[k] = planes[k].device();
    }
    dev::PinnedBuffer<float> out(pixels);
    launch_raster_algebra(code.device(), static_cast<int>(program.size()), pointers.device(),
                          out.device(), pixels, stream);
    // The output is read through its host mapping, so the stream must finish before the copy into
    // the result.
    stream.synchronize();
    FloatArray result(static_cast<py::ssize_t>(pixels));
    if (pixels) std::memcpy(result.mutable_data(), out.host(), pixels * sizeof(float));
    return result;
}

// Masks a (rows, width) image with spans given per row, or with no span buffer.
FloatArray run_mask(FloatArray image, const std::optional<std::map<int, std::vector<Span>>>& spans) {
    // Because of forcecast and c_style, the image arrives as contiguous float32, so data() can be
    // copied as rows × width values.
    if (image.ndim() != 2) throw std::invalid_argument("image must be 2-D");
    const auto rows = static_cast<std::size_t>(image.shape(0));
    const auto width = static_cast<int>(image.shape(1));
    const std::size_t pixels = rows * static_cast<std::size_t>(width);
    dev::require_backend();
    dev::Stream stream;
    dev::PinnedBuffer<float> data(pixels);
    if (pixels) std::memcpy(data.host(), image.data(), pixels * sizeof(float));
    dev::PinnedBuffer<GpuSpanRow> records(rows);
    // Zeroing leaves every row a record with count 0. Rows missing from spans therefore carry no
    // spans. For example, a 3-row image with spans {1: [(0, 2)]} gets counts 0, 1, 0.
    if (rows) std::memset(records.host(), 0, records.bytes());
    if (spans) {
        for (const auto& [row, ranges] : *spans) {
            // Rows outside 0 .. rows - 1 and rows with more than kMaxSpansPerRow ranges are
            // rejected before any kernel runs. A row cannot appear twice, because the input is a
            // map.
            if (row < 0 || static_cast<std::size_t>(row) >= rows || ranges.size() > kMaxSpansPerRow)
                throw std::invalid_argument("bad span row: " + std::to_string(row));
            GpuSpanRow& r = records.host()[row];
            r.count = static_cast<std::int32_t>(ranges.size());
            for (std::size_t k = 0; k < ranges.size(); ++k) {
                r.spans[k][0] = ranges[k][0];
                r.spans[k][1] = ranges[k][1];
            }
        }
    }
    // Passing None for spans hands the kernel a null record pointer instead of the zeroed records,
    // which is different from passing an empty dict.
    launch_apply_mask(data.device(), pixels, width, spans ? records.device() : nullptr, stream);
    stream.synchronize();
    // The result takes the input's (rows, width) shape.
    FloatArray result(image.request().shape);
    if (pixels) std::memcpy(result.mutable_data(), data.host(), pixels * sizeof(float));
    return result;
}

}  // namespace

void internal_algebra(py::module_& t) {
    t.def("tokenize", &tokenize_expression, py::arg("expression"));

    t.def("compile_expression", [](const std::string& expression, std::vector<std::int32_t> bands) {
        auto program = compile_expression(expression, bands);
        // The second element is the bands vector as it stands after compile_expression has been
        // called with it.
        return py::make_tuple(program_list(program), bands);
    }, py::arg("expression"), py::arg("bands") = std::vector<std::int32_t>{});

    // program: (op, value, band) tuples; bands: float32 arrays of at least pixels values.
    t.def("raster_algebra", &run_algebra, py::arg("program"), py::arg("bands"),
          py::arg("pixels"));

    // rings: lists of (x, y) vertices, rasterized in order into one span map.
    t.def("rasterize_rings", [](const std::vector<std::vector<std::array<double, 2>>>& rings,
                                std::array<double, 6> geotransform, int width, int height) {
        RasterInfo grid;
        grid.width = width;
        grid.height = height;
        double inv[6];
        // GDALInvGeoTransform returns false for a singular geotransform. The inverse maps
        // georeferenced coordinates to pixel and line.
        if (!GDALInvGeoTransform(geotransform.data(), inv))
            throw std::invalid_argument("geotransform is not invertible");
        SpanMap spans;
        // Only the grid's width and height are set. Every ring is rasterized into the same span
        // map, so spans from later rings are added to rows already filled by earlier ones.
        for (const auto& vertices : rings) {
            OGRLinearRing ring;
            for (const auto& v : vertices) ring.addPoint(v[0], v[1]);
            rasterize_ring_spans(ring, inv, grid, spans);
        }
        return span_dict(spans);
    }, py::arg("rings"), py::arg("geotransform"), py::arg("width"), py::arg("height"));

    t.def("apply_mask", &run_mask, py::arg("image"), py::arg("spans"));

    // Compiles the chain (plus a zonal_stats record when zonal is given)
    // against its probed source.
    t.def("compile_plan", [](const Chain& chain, std::optional<std::string> zonal) {
        // The operation list is copied, so the optional zonal record is appended to the copy and
        // the chain itself is left unchanged.
        std::vector<Operation> ops = chain.ops();
        if (zonal) {
            Operation op;
            op.kind = kZonal;
            op.zonal_geojson = *zonal;
            ops.push_back(op);
        }
        const ExecutionPlan plan = compile_plan(ops, probe_raster(chain.path()));
        py::dict d;
        d["program"] = program_list(plan.program);
        d["bands"] = plan.bands;
        d["has_clip"] = plan.has_clip;
        d["clip_spans"] = span_dict(plan.clip_spans);
        d["has_reproject"] = plan.has_reproject;
        d["target_grid"] = grid_dict(plan.target_grid);
        d["output_band_count"] = plan.output_band_count;
        d["has_focal"] = plan.has_focal;
        d["has_terrain"] = plan.has_terrain;
        d["has_texture"] = plan.has_texture;
        d["has_zonal"] = plan.has_zonal;
        return d;
    }, py::arg("chain"), py::arg("zonal") = py::none());

    // The target grid of the chain's first reproject record.
    t.def("target_grid", [](const Chain& chain) {
        // Only the first reproject operation is used. Any later one is ignored, and a chain with
        // none raises ValueError through the invalid_argument below.
        for (const Operation& op : chain.ops())
            if (op.kind == kReproject)
                return grid_dict(compute_target_grid(probe_raster(chain.path()), op));
        throw std::invalid_argument("chain has no reproject operation");
    }, py::arg("chain"));
}

}  // namespace tlx::bind
