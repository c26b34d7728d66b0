// The raster executor: band algebra and clip masks over the source grid, in
// chunks of whole rows on a team of worker threads.
#include <cstring>
#include <tuple>

#include <gdal_priv.h>

#include "device/device.hpp"
#include "engine/chunk_sizing.hpp"
#include "engine/context_cache.hpp"
#include "engine/engines.hpp"
#include "engine/settings.hpp"
#include "engine/source_handles.hpp"
#include "engine/worker_common.hpp"
#include "engine/worker_context.hpp"
#include "kernels/algebra.hpp"
#include "kernels/mask.hpp"

namespace tlx {

namespace {

// Identifies a cached worker-context set. A set is reused only when every field matches, because
// buffer sizes and band counts are fixed when the contexts are built.
struct RasterKey {
    std::size_t band_bytes;
    int bands;
    int threads;
    bool has_clip;
    int mask_rows;  // span rows are sized by rows, not bytes
    bool operator==(const RasterKey& o) const {
        return std::tie(band_bytes, bands, threads, has_clip, mask_rows) ==
               std::tie(o.band_bytes, o.bands, o.threads, o.has_clip, o.mask_rows);
    }
};

// A function-local static, so every raster execution in the process shares one cache, built on
// first use.
ContextCache<RasterKey, WorkerContext>& raster_contexts() {
    static ContextCache<RasterKey, WorkerContext> cache;
    return cache;
}

struct RasterJob {
    const std::string& path;
    int width;
    bool pixel_interleaved;
    const Instruction* program;
    int program_size;
};

// Reads rows [row0, row0 + n) of every band as floats into the worker's host planes, through the
// thread's own dataset handles.
void read_rows(const RasterJob& job, WorkerContext& ctx, GDALDataset& ds,
               const std::vector<GDALRasterBand*>& bands, const std::vector<int>& band_numbers,
               int row0, int n) {
    const int w = job.width;
    const int nb = static_cast<int>(bands.size());
    ds.AdviseRead(0, row0, w, n, w, n, GDT_Float32, nb, nullptr, nullptr);
    if (job.pixel_interleaved) {
        // One read of all bands; GDAL scatters the samples into the band planes.
        CPLErrorReset();
        // The band spacing is ctx.band_bytes, the full-chunk plane size. A short last chunk
        // therefore leaves the tail of each plane unused rather than packing the planes together.
        check_read(ds.RasterIO(GF_Read, 0, row0, w, n, ctx.input_host.host(), w, n, GDT_Float32,
                               nb, const_cast<int*>(band_numbers.data()), sizeof(float),
                               static_cast<GSpacing>(sizeof(float)) * w,
                               static_cast<GSpacing>(ctx.band_bytes), nullptr),
                   job.path);
        return;
    }
    for (int s = 0; s < nb; ++s) {
        CPLErrorReset();
        check_read(bands[s]->RasterIO(GF_Read, 0, row0, w, n, ctx.input_host_bands[s], w, n,
                                      GDT_Float32, 0, 0, nullptr),
                   job.path);
    }
}

}  // namespace

void run_engine(const std::string& path, ExecutionPlan& plan, bool verbose) {
    GDALAllRegister();
    const std::uint64_t budget = host_budget();
    const RasterInfo source = probe_raster(path);
    if (plan.has_reproject) {
        run_engine_reproject(path, plan, source, verbose);
        return;
    }
    const int nbands = static_cast<int>(plan.bands.size());
    const int threads = worker_thread_cap();
    // Reserves room for chunk copies held outside the workers. For example, a queue capacity of 4
    // with 8 threads reserves 12 single-band copies.
    const int stream_copies = plan.queue_sink ? plan.queue_capacity + threads : 0;
    const int rows = raster_chunk_rows(source.width, source.height, source.block_height, nbands,
                                       threads, budget, stream_copies);
    // Contexts are sized for a full chunk; the last chunk may use fewer rows of them.
    const std::size_t band_bytes = static_cast<std::size_t>(source.width) * rows * sizeof(float);
    const int chunks = chunk_count(source.height, rows);

    // mask_rows is part of the key, so turning clipping on or off, or changing rows, rebuilds the
    // contexts.
    const int mask_rows = plan.has_clip ? rows : 0;
    const RasterKey key{band_bytes, nbands, threads, plan.has_clip, mask_rows};
    // Builds one context per thread. The lease returns them to the cache when run_engine returns
    // or throws.
    auto contexts = raster_contexts().acquire(key, threads, [&](std::size_t) {
        return std::make_unique<WorkerContext>(band_bytes, nbands, mask_rows);
    });

    // Each thread gets its own dataset, since the loop reads through handles.datasets[t]
    // concurrently.
    SourceHandles handles(path, plan.bands, threads, "Open failed: ");

    // The algebra program is copied to the device once per execution and shared by every worker.
    dev::DeviceBuffer<Instruction> program(plan.program.size());
    dev::copy(program.get(), plan.program.data(), program.bytes(), dev::CopyKind::HostToDevice);

    const RasterJob job{path, source.width, source.interleave == "PIXEL", program.get(),
                        static_cast<int>(plan.program.size())};
    run_chunk_loop(plan, threads, chunks, verbose, [&](int t, int c) {
        WorkerContext& ctx = contexts[t];
        const int row0 = c * rows;
        // The last chunk is shorter when rows does not divide the height. For example, height 1000
        // with rows 256 gives n = 232 at chunk 3.
        const int n = std::min(rows, source.height - row0);
        read_rows(job, ctx, *handles.datasets[t], handles.bands[t], handles.band_numbers, row0, n);
        // Masking runs only when clipping is on and the context has span storage (span_host is
        // non-null).
        const bool masked = plan.has_clip && ctx.span_host.host();
        if (masked) stage_spans(plan, ctx.span_host.host(), row0, n);
        const std::uint64_t pixels = static_cast<std::uint64_t>(source.width) * n;
        launch_raster_algebra(job.program, job.program_size, ctx.input_band_table.get(),
                              ctx.output_device, pixels, ctx.stream);
        if (masked)
            launch_apply_mask(ctx.output_device, pixels, source.width, ctx.span_device,
                              ctx.stream);
        // deliver_rows reads ctx.output_host on the host, so the work queued on the stream must
        // finish first.
        ctx.stream.synchronize();
        deliver_rows(plan, source.width, n, ctx.output_host.host(), row0);
    });
}

}  // namespace tlx
