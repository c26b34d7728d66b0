/*
 * Runs a single-band neighbourhood operator over a raster in row chunks spread across worker
 * threads. neighbourhood_sizing picks the rows per chunk and the thread count from host and device
 * limits. Per-thread contexts are cached under a key of those sizes and reused on later runs. For
 * each chunk a thread reads its rows plus a halo, with the image edges repeated, into the pinned
 * buffer of the chunk's parity. It then runs the operator on the device into a shared result,
 * copies the first plane to the output, and delivers the rows.
 */
#include "neighbourhood/executor.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

#include <gdal_priv.h>
#include <omp.h>

#include "device/device.hpp"
#include "engine/context_cache.hpp"
#include "engine/settings.hpp"
#include "engine/source_handles.hpp"
#include "engine/worker_common.hpp"
#include "engine/worker_context.hpp"
#include "kernels/focal.hpp"
#include "kernels/terrain.hpp"
#include "neighbourhood/operators.hpp"

namespace tlx {

namespace {

// Contexts are reused only when every one of these five sizes matches, since buffer sizes depend
// on all of them.
struct NeighbourhoodKey {
    std::size_t halo_bytes;
    int planes;
    int threads;
    std::size_t result_pixels;
    int halo;
    bool operator==(const NeighbourhoodKey& o) const {
        return std::tie(halo_bytes, planes, threads, result_pixels, halo) ==
               std::tie(o.halo_bytes, o.planes, o.threads, o.result_pixels, o.halo);
    }
};

// One worker thread's buffers. Even chunks use halo[0] and io.stream, odd
// chunks halo[1] and odd_stream; both share the result and the output.
struct NeighbourhoodContext {
    WorkerContext io;  // output_host / output_device (one band) and the even stream
    dev::PinnedBuffer<float> halo[2];
    dev::Stream odd_stream;
    dev::DeviceBuffer<float> result;

    // The output holds one band of result_pixels floats, while the device result holds all planes.
    NeighbourhoodContext(std::size_t halo_bytes, int planes, std::size_t result_pixels)
        : io(result_pixels * sizeof(float), 0, 0),
          result(static_cast<std::size_t>(planes) * result_pixels) {
        for (auto& buffer : halo) {
            buffer = dev::PinnedBuffer<float>(halo_bytes / sizeof(float),
                                              dev::HostAlloc::MappedWriteCombined);
            // Halo buffers are zeroed once when the context is created. Each chunk then overwrites
            // every row of its buffer.
            std::memset(buffer.host(), 0, buffer.bytes());
        }
    }
    // Parity 0 uses the WorkerContext's own stream, and parity 1 uses the extra stream.
    dev::Stream& stream(int parity) { return parity ? odd_stream : io.stream; }
};

ContextCache<NeighbourhoodKey, NeighbourhoodContext>& neighbourhood_contexts() {
    static ContextCache<NeighbourhoodKey, NeighbourhoodContext> cache;
    return cache;
}

// Reads image rows row0 - halo .. row0 + n + halo - 1 of band into buffer, the
// rows beyond the image repeating its first or last row.
void read_with_halo(GDALRasterBand& band, const std::string& path, float* buffer, int width,
                    int height, int halo, int row0, int n) {
    const int r0 = std::max(0, row0 - halo);
    const int r1 = std::min(height, row0 + n + halo);
    const int count = r1 - r0;
    // top counts the halo rows above the image. For example, with halo 2 and row0 0, r0 is 0, r1
    // is 12 for n = 10, and top is 2. The read then lands at buffer rows 2 to 13.
    const int top = halo - (row0 - r0);
    const std::size_t pitch = static_cast<std::size_t>(width);
    CPLErrorReset();
    check_read(band.RasterIO(GF_Read, 0, r0, width, count, buffer + top * pitch, width, count,
                             GDT_Float32, 0, 0, nullptr),
               path);
    const std::size_t row_bytes = pitch * sizeof(float);
    // Rows above the image repeat the first row read. In the example above, buffer rows 0 and 1
    // copy buffer row 2, which is image row 0.
    for (int k = 0; k < top; ++k) std::memcpy(buffer + k * pitch, buffer + top * pitch, row_bytes);
    const int last = top + count - 1;
    // For a last chunk at row0 90 of a 100-row image with halo 2, count is 12 and top is 0. Buffer
    // rows 12 and 13 then repeat buffer row 11, which is image row 99.
    for (int k = last + 1; k < 2 * halo + n; ++k)
        std::memcpy(buffer + k * pitch, buffer + last * pitch, row_bytes);
}

}  // namespace

NeighbourhoodSizing neighbourhood_sizing(int width, int height, int block_height, int halo,
                                         int planes, int threads, std::uint64_t host_limit,
                                         std::uint64_t device_limit) {
    const std::uint64_t w = static_cast<std::uint64_t>(width), h = halo, p = planes, t = threads;
    const auto host_cost = [&](std::uint64_t r) { return t * 4 * (w * (2 * h + r) + w * p * r); };
    const auto device_cost = [&](std::uint64_t r) {
        return t * 2 * (2 * h * w * 4 + 2 * r * w * p);
    };
    int rows;
    // When the height cannot hold two blocks, one block of rows is used, and the min below clips
    // it to the height.
    if (2 * block_height > height) {
        rows = block_height;
    } else {
        // Grow by whole blocks; stop at the first candidate over a limit (kept
        // as it is), or keep the last candidate when the height runs out.
        for (int c = 2 * block_height;; c += block_height) {
            // r is the previous candidate. For example, with height 1000 and block 256, candidates
            // 512 and 768 test r = 256 and r = 512. The loop then stops at 768, because 1024
            // exceeds the height.
            const int r = c - block_height;
            if (host_cost(r) > host_limit || device_cost(r) > device_limit) {
                rows = r;
                break;
            }
            if (c + block_height > height) {
                rows = c;
                break;
            }
        }
    }
    // The first branch, or one block over the limit, can exceed the height, so the row count is
    // clipped to it.
    rows = std::min(rows, height);
    // Keep the launch grids within the device's 65535 block rows.
    rows = std::min(rows, 65535 * std::min(kFocalBlockY, kTerrainBlockY));
    // The formula matches the halo_bytes that run_engine_neighbourhood allocates per buffer,
    // counting two buffers per thread.
    const std::uint64_t halo_bytes = w * (2 * h + rows) * 4;
    const std::uint64_t per_thread = 2 * halo_bytes + 4 * w * p * rows;
    // At least one thread is always returned, and never more than requested. With a zero
    // per-thread cost, which only happens at zero width, it is 1.
    const std::uint64_t fit = per_thread ? std::max<std::uint64_t>(1, device_limit / per_thread) : 1;
    return {rows, static_cast<int>(std::min<std::uint64_t>(threads, fit))};
}

void run_engine_neighbourhood(const std::string& path, ExecutionPlan& plan, bool verbose) {
    GDALAllRegister();
    const std::uint64_t budget = host_budget();
    const RasterInfo source = probe_raster(path);
    const int width = source.width, height = source.height;

    // Only the first band of the plan is read.
    const int band = plan.bands.empty() ? 0 : plan.bands.front();
    const NeighbourhoodOperator op = neighbourhood_operator(plan, path, band);
    const int halo = op.halo;
    // An operator reporting zero planes still gets one, so the result buffer and the first-plane
    // copy are never empty.
    const int planes = std::max(1, op.planes);

    const auto device_free = dev::mem_info().first;
    // Each limit passed is 80% of the host budget or of the currently free device memory.
    const auto sizing = neighbourhood_sizing(
        width, height, source.block_height, halo, planes, worker_thread_cap(),
        static_cast<std::uint64_t>(0.8 * static_cast<double>(budget)),
        static_cast<std::uint64_t>(0.8 * static_cast<double>(device_free)));
    const int rows = sizing.rows;
    const int threads = sizing.threads;
    const std::size_t halo_bytes =
        static_cast<std::size_t>(width) * (2 * static_cast<std::size_t>(halo) + rows) * 4;
    const std::size_t result_pixels = static_cast<std::size_t>(width) * rows;

    const NeighbourhoodKey key{halo_bytes, planes, threads, result_pixels, halo};
    // The factory is called for each thread slot the cache must create, and every context is built
    // with the same sizes.
    auto contexts = neighbourhood_contexts().acquire(key, threads, [&](std::size_t) {
        return std::make_unique<NeighbourhoodContext>(halo_bytes, planes, result_pixels);
    });

    SourceHandles handles(path, {band}, threads, "Cannot open: ");
    run_chunk_loop(plan, threads, chunk_count(height, rows), verbose, [&](int t, int c) {
        NeighbourhoodContext& ctx = contexts[t];
        // Parity comes from the chunk index, so consecutive chunks alternate between the two halo
        // buffers and streams.
        const int parity = c % 2;
        const int row0 = c * rows;
        // The last chunk may be short. For example, with height 1000 and 768 rows, chunk 1 starts
        // at 768 and has n = 232.
        const int n = std::min(rows, height - row0);
        dev::PinnedBuffer<float>& input = ctx.halo[parity];
        dev::Stream& stream = ctx.stream(parity);
        read_with_halo(*handles.bands[t][0], path, input.host(), width, height, halo, row0, n);
        // The result buffer is shared by both parities, so the other stream must finish before
        // this chunk's operator overwrites it.
        ctx.stream(1 - parity).synchronize();  // it may still use the shared result
        op.run(input.device(), ctx.result.get(), width, n, result_pixels, stream);
        // Only n rows of the first plane are copied. Other planes stay in the result buffer.
        dev::copy_async(ctx.io.output_device, ctx.result.get(),
                        static_cast<std::size_t>(n) * width * sizeof(float),
                        dev::CopyKind::DeviceToDevice, stream);
        // The host side of the output is read by deliver_rows, so the copy must be complete first.
        stream.synchronize();
        deliver_rows(plan, width, n, ctx.io.output_host.host(), row0);
    });
    // Both streams of every context are drained before returning, so no queued work outlives this
    // call.
    for (std::size_t t = 0; t < contexts.size(); ++t) {
        contexts[t].stream(0).synchronize();
        contexts[t].stream(1).synchronize();
    }
}

}  // namespace tlx
