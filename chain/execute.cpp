/*
 * Runs a Chain: it probes the source, compiles a plan, attaches the requested outputs as sinks,
 * and hands the plan to the neighbourhood engine or the plain one. save_local and to_memory both
 * compute the output grid first. save_local writes a GDAL dataset under a temporary name;
 * to_memory checks available memory, then allocates the float buffer the result sink fills.
 */
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include <cpl_vsi.h>
#include <gdal_priv.h>

#include "algebra/plan.hpp"
#include "chain/chain.hpp"
#include "chain/memory_check.hpp"
#include "device/device.hpp"
#include "engine/engines.hpp"
#include "io/output_writer.hpp"
#include "reproject/target_grid.hpp"

namespace tlx {

RasterInfo Chain::output_grid() const {
    RasterInfo source = probe_raster(path_);
    // The first reproject decides the grid, as in compile_plan.
    for (const Operation& op : ops_)
        if (op.kind == kReproject) return compute_target_grid(source, op);
    return source;
}

void Chain::execute(GDALRasterBand* band, RasterResult* result, const ChunkQueuePtr& queue,
                    bool verbose) const {
    dev::require_backend();
    const RasterInfo source = probe_raster(path_);
    ExecutionPlan plan = compile_plan(ops_, source);
    plan.output_band = band;
    if (result) {
        plan.result_sink = [result](std::int32_t width, std::int32_t rows, const float* values,
                                    std::int32_t first_row) {
            // Rows land at offset first_row * width floats in a buffer sized width * height by
            // to_memory.
            std::memcpy(result->data.data() + static_cast<std::size_t>(first_row) * width, values,
                        sizeof(float) * static_cast<std::size_t>(width) * rows);
        };
    }
    if (queue) {
        plan.queue_sink = [queue](std::int32_t width, std::int32_t rows, const float* values,
                                  std::int32_t first_row) {
            queue->push(width, rows, values, first_row);
        };
        plan.queue_capacity = queue->capacity();
        // The engine can poll this to stop once the consumer has abandoned the queue.
        plan.cancelled = [queue] { return queue->abandoned(); };
    }
    // Any focal, terrain or texture operation selects the neighbourhood engine, even when the
    // chain also has algebra.
    if (plan.has_focal || plan.has_terrain || plan.has_texture)
        run_engine_neighbourhood(path_, plan, verbose);
    else
        run_engine(path_, plan, verbose);
}

void Chain::save_local(const std::string& path, bool verbose) const {
    const RasterInfo grid = output_grid();
    // A plain file is written under a temporary name and renamed when complete,
    // so a failure (or the source itself as destination) never destroys what
    // was at the path. GDAL virtual paths are written in place.
    const bool in_place = path.rfind("/vsi", 0) == 0;
    const std::string target =
        in_place ? path : path + ".tellurix-partial-" + std::to_string(::getpid());
    DatasetPtr ds;
    try {
        ds = create_output(target, grid);
    } catch (const std::runtime_error&) {
        // The error names the user's path, not the temporary one.
        throw std::runtime_error("Cannot create output: " + path);
    }
    try {
        execute(ds->GetRasterBand(1), nullptr, nullptr, verbose);
        // The dataset is closed before the rename, so the renamed file is complete.
        close_written(ds, path);
        if (!in_place && VSIRename(target.c_str(), path.c_str()) != 0)
            throw std::runtime_error("Cannot write " + path + ": renaming " + target + " failed");
    } catch (...) {
        // The dataset is released before unlinking. For an in-place path the target is the path
        // itself, so a failure removes it.
        ds.reset();
        VSIUnlink(target.c_str());
        throw;
    }
}

std::shared_ptr<RasterResult> Chain::to_memory(bool verbose) const {
    const RasterInfo grid = output_grid();
    // Four bytes per float value: 10000 × 10000 needs 400,000,000 bytes.
    const std::int64_t required = static_cast<std::int64_t>(grid.width) * grid.height * 4;
    const std::string refusal =
        memory_check_message(static_cast<std::uint64_t>(required), safely_available_memory());
    // An empty message means the memory is enough.
    if (!refusal.empty()) throw std::runtime_error(refusal);
    auto result = std::make_shared<RasterResult>();
    result->width = grid.width;
    result->height = grid.height;
    result->grid = grid;
    result->proj = grid.wkt;
    result->geotransform = grid.geotransform;
    result->data.resize(static_cast<std::size_t>(grid.width) * grid.height);
    execute(nullptr, result.get(), nullptr, verbose);
    return result;
}

}  // namespace tlx
