// The reprojection branch of the raster executor: source windows are warped
// onto the plan's target grid, then the algebra program and the clip mask run
// on the warped bands.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include <gdal_priv.h>

#include "device/device.hpp"
#include "engine/context_cache.hpp"
#include "engine/engines.hpp"
#include "engine/settings.hpp"
#include "engine/source_handles.hpp"
#include "engine/warp_context.hpp"
#include "engine/worker_common.hpp"
#include "kernels/algebra.hpp"
#include "kernels/mask.hpp"
#include "kernels/warp.hpp"
#include "reproject/warp_transform.hpp"
#include "reproject/window_plan.hpp"

namespace tlx {

namespace {

// Holds every value that sizes a WarpContext's buffers, plus the resampling mode, which fixes the
// texture filter.
struct WarpKey {
    std::size_t band_bytes;
    int bands;
    int threads;
    int window_width;
    bool has_clip;
    int window_height;
    std::uint64_t warp_pixels;
    int resampling;
    auto tied() const {
        return std::tie(band_bytes, bands, threads, window_width, has_clip, window_height,
                        warp_pixels, resampling);
    }
    bool operator==(const WarpKey& o) const { return tied() == o.tied(); }
};

// One process-wide cache shared by every reprojecting execution, separate from the raster cache.
ContextCache<WarpKey, WarpContext>& warp_contexts() {
    static ContextCache<WarpKey, WarpContext> cache;
    return cache;
}

// Lowers the thread count until every thread's window fits 90 % of the free
// device memory and window plus warped bands fit the host budget.
int warp_thread_count(int threads, const WindowCapacity& cap, int bands, std::size_t band_bytes,
                      std::uint64_t device_budget) {
    // Bytes of one full-capacity window over all bands. For example, 512 x 512 with 3 bands at 4
    // bytes is 3 MiB.
    const std::uint64_t window_bytes =
        static_cast<std::uint64_t>(cap.width) * cap.height * bands * sizeof(float);
    // The host side also holds the warped band planes, band_bytes each.
    const std::uint64_t host_bytes = window_bytes + static_cast<std::uint64_t>(bands) * band_bytes;
    // Caps threads at budget / need, never below one, and leaves threads unchanged when need is
    // zero. For example, a 10 GiB budget with a 3 GiB need allows at most 3 threads.
    auto limit = [&](std::uint64_t budget, std::uint64_t need) {
        if (need > 0) threads = static_cast<int>(std::min<std::uint64_t>(
                          threads, std::max<std::uint64_t>(1, budget / need)));
    };
    limit(device_budget, window_bytes);
    // Both limits apply in turn, so the smaller one wins.
    limit(host_budget(), host_bytes);
    return threads;
}

struct WarpJob {
    const std::string& path;
    const ExecutionPlan& plan;
    const RasterInfo& source;
    const RasterInfo& target;
    const Instruction* program;
    int program_size;
    float nodata;
};

// Reads window w of every band into the context's window planes with a row
// pitch one wider and one taller than the window when the capacity allows,
// repeating the last column and row there: the arrays are capacity-sized, so
// linear filtering at the window's right and bottom edges must meet the edge
// values rather than another chunk's data. Returns the uploaded size.
std::pair<int, int> read_window(const WarpJob& job, WarpContext& ctx, GDALDataset& ds,
                                std::vector<int>& band_numbers, const WarpWindow& w) {
    // The padded pitch is capped at capacity, so a window already as wide as the arrays gets no
    // extra column.
    const int pitch = std::min(w.width + 1, ctx.window_width);
    const int tall = std::min(w.height + 1, ctx.window_height);
    const int nb = static_cast<int>(band_numbers.size());
    if (nb == 0) return {pitch, tall};
    // The band spacing is a full capacity plane, matching window_host_bands, while the line
    // spacing is pitch, so rows are packed at the padded width.
    const GSpacing plane = static_cast<GSpacing>(sizeof(float)) * ctx.window_width *
                           ctx.window_height;
    CPLErrorReset();
    check_read(ds.RasterIO(GF_Read, w.x0, w.y0, w.width, w.height, ctx.window_host.host(),
                           w.width, w.height, GDT_Float32, nb, band_numbers.data(),
                           sizeof(float), static_cast<GSpacing>(sizeof(float)) * pitch, plane,
                           nullptr),
               job.path);
    // Fills the padding in every band plane. The extra column copies each row's last sample, then
    // the extra row copies the whole last row, including that column.
    for (float* p : ctx.window_host_bands) {
        if (pitch > w.width)
            for (int r = 0; r < w.height; ++r) p[r * pitch + w.width] = p[r * pitch + w.width - 1];
        if (tall > w.height)
            std::memcpy(p + w.height * pitch, p + (w.height - 1) * pitch, sizeof(float) * pitch);
    }
    return {pitch, tall};
}

// Produces target rows [row0, row0 + n). It plans the source window and sample grid, reads and
// pads the window, uploads both on the worker's stream, then warps, runs the program, masks and
// delivers.
void warp_chunk(const WarpJob& job, WarpContext& ctx, const WarpTransform& transform,
                GDALDataset& ds, std::vector<int>& band_numbers, int row0, int n) {
    const int tw = job.target.width;
    float* grid_x = ctx.grid_host.host();
    float* grid_y = grid_x + kWarpGridPoints;
    // Writes the sample grid into the pinned grid_host: x coordinates first, then y starting
    // kWarpGridPoints floats later.
    const WarpWindow w = plan_warp_window(
        transform, tw, row0, n,
        {job.source.width, job.source.height, ctx.window_width, ctx.window_height},
        job.plan.reproject.target_crs, grid_x, grid_y);
    const auto [pitch, tall] = read_window(job, ctx, ds, band_numbers, w);

    dev::Stream& stream = ctx.io.stream;
    const std::size_t grid_bytes = sizeof(float) * kWarpGridPoints;
    dev::copy_async(ctx.grid_x_device.get(), grid_x, grid_bytes, dev::CopyKind::HostToDevice,
                    stream);
    dev::copy_async(ctx.grid_y_device.get(), grid_y, grid_bytes, dev::CopyKind::HostToDevice,
                    stream);
    for (std::size_t s = 0; s < ctx.window_arrays.size(); ++s)
        ctx.window_arrays[s].copy_from_async(ctx.window_host_bands[s], sizeof(float) * pitch,
                                             pitch, tall, stream);

    const int bands = static_cast<int>(ctx.window_arrays.size());
    // Fills n rows of tw pixels per band in warped_device from the window textures, passing
    // ctx.warp_pixels, the per-band plane size.
    launch_warp_kernel(ctx.grid_x_device.get(), ctx.grid_y_device.get(), ctx.texture_table.get(),
                       ctx.warped_device.get(), w.width, w.height, tw, n, bands, job.nodata,
                       ctx.warp_pixels, stream);
    const std::uint64_t pixels = static_cast<std::uint64_t>(tw) * n;
    // The program reads the warped planes through warped_band_table, which points at those same
    // planes, so no copy is needed between warp and algebra.
    launch_raster_algebra(job.program, job.program_size, ctx.warped_band_table.get(),
                          ctx.io.output_device, pixels, stream);
    if (job.plan.has_clip && ctx.io.span_host.host()) {
        stage_spans(job.plan, ctx.io.span_host.host(), row0, n);
        launch_apply_mask(ctx.io.output_device, pixels, tw, ctx.io.span_device, stream);
    }
    // Stream order keeps upload, warp, algebra and mask in sequence. This wait makes the output
    // readable on the host before delivery.
    stream.synchronize();
    deliver_rows(job.plan, tw, n, ctx.io.output_host.host(), row0);
}

}  // namespace

// Chunks follow the target grid, one target block height of rows each. Thread t uses its own
// transform, context, dataset and band-number list.
void run_engine_reproject(const std::string& path, ExecutionPlan& plan, const RasterInfo& source,
                          bool verbose) {
    const RasterInfo& target = plan.target_grid;
    const int nbands = static_cast<int>(plan.bands.size());
    const int rows = target.block_height;

    // The first transform sizes the windows and then serves thread 0.
    std::vector<WarpTransform> transforms;
    transforms.push_back(make_warp_transform(source, target));
    // Capacity is measured once with the first transform and fixes the array size of every
    // context.
    const WindowCapacity cap = warp_window_capacity(transforms[0], source, target);
    const std::uint64_t warp_pixels = static_cast<std::uint64_t>(target.width) * rows;
    // A warped plane holds one full chunk. For example, target width 4000 with block height 256
    // gives 1,024,000 pixels, which is 4,096,000 bytes.
    const std::size_t band_bytes = warp_pixels * sizeof(float);

    // The device budget is 90 % of the free device memory reported now; for example, 8 GiB free
    // gives about 7.2 GiB.
    const auto device_budget =
        static_cast<std::uint64_t>(0.9 * static_cast<double>(dev::mem_info().first));
    const int threads =
        warp_thread_count(worker_thread_cap(), cap, nbands, band_bytes, device_budget);
    if (verbose) {
        std::printf("[Reproject] Using %d threads within %zu MB VRAM budget.\n", threads,
                    static_cast<std::size_t>(device_budget >> 20));
        std::fflush(stdout);
    }

    const int resampling = plan.reproject.resampling;
    const WarpKey key{band_bytes, nbands,   threads,     cap.width,
                      plan.has_clip, cap.height, warp_pixels, resampling};
    // Resampling 0 builds point-filtered textures and any other value builds linear ones. Because
    // resampling is in the key, a change rebuilds the set.
    auto contexts = warp_contexts().acquire(key, threads, [&](std::size_t) {
        return std::make_unique<WarpContext>(nbands, plan.has_clip ? rows : 0, cap.width,
                                             cap.height, warp_pixels,
                                             resampling == 0 ? dev::Filter::Point
                                                             : dev::Filter::Linear);
    });
    while (static_cast<int>(transforms.size()) < threads)
        transforms.push_back(make_warp_transform(source, target));

    SourceHandles handles(path, plan.bands, threads, "Open failed: ");
    // Each thread gets its own copy of the band numbers, because read_window takes them by
    // non-const reference.
    std::vector<std::vector<int>> band_numbers(threads, handles.band_numbers);

    dev::DeviceBuffer<Instruction> program(plan.program.size());
    dev::copy(program.get(), plan.program.data(), program.bytes(), dev::CopyKind::HostToDevice);

    const WarpJob job{path, plan, source, target, program.get(),
                      static_cast<int>(plan.program.size()),
                      static_cast<float>(plan.reproject.nodata)};
    run_chunk_loop(plan, threads, chunk_count(target.height, rows), verbose, [&](int t, int c) {
        const int row0 = c * rows;
        warp_chunk(job, contexts[t], transforms[t], *handles.datasets[t], band_numbers[t], row0,
                   std::min(rows, target.height - row0));
    });
}

}  // namespace tlx
