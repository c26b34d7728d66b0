// What one execution of a Chain needs, compiled from its operations and the
// probed source. Built per execution; read-only once the engine starts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "chain/operation.hpp"
#include "chain/results.hpp"
#include "io/raster_info.hpp"
#include "kernels/instruction.hpp"
#include "kernels/span_row.hpp"

class GDALRasterBand;

namespace tlx {

// Receives finished rows: (width, rows, rows x width values, first row).
using RowSink = std::function<void(std::int32_t, std::int32_t, const float*, std::int32_t)>;

// Filled by the temporal engine; compile_plan leaves it at its defaults.
struct TemporalParams {};

struct ExecutionPlan {
    std::vector<Instruction> program;
    std::vector<std::int32_t> bands;  // zero-based source bands; index = band slot

    bool has_clip = false;
    std::map<std::int32_t, std::vector<GpuSpanRow>> clip_spans;  // row -> at most one record

    bool has_reproject = false;
    Operation reproject;  // the first reproject operation
    RasterInfo target_grid;

    std::int32_t output_band_count = 1;
    bool has_focal = false;
    Operation focal;
    bool has_terrain = false;
    Operation terrain;
    bool has_texture = false;
    Operation texture;
    bool has_zonal = false;
    Operation zonal;

    std::vector<ZoneResult> zone_results;
    TemporalParams temporal;

    GDALRasterBand* output_band = nullptr;
    RowSink result_sink;
    RowSink queue_sink;
    int queue_capacity = 0;               // chunks a streaming consumer may hold queued
    std::function<bool()> cancelled;      // true once nobody wants the output any more
};

// Compiles a chain's operations against its probed source.
ExecutionPlan compile_plan(const std::vector<Operation>& ops, const RasterInfo& source);

}  // namespace tlx
