/*
 * Implements the helpers that workers call from inside the parallel chunk loop: row delivery, the
 * progress bar, span staging and read checks. GDAL writes go through the named critical section
 * gdal_write, and progress updates go through an anonymous critical section.
 */
#include "engine/worker_common.hpp"

#include <gdal_priv.h>

#include <cstring>

#include "io/gdal_handles.hpp"

namespace tlx {

void deliver_rows(const ExecutionPlan& plan, std::int32_t width, std::int32_t rows,
                  const float* values, std::int32_t first_row) {
    if (plan.output_band) {
        CPLErr err = CE_None;
        std::string message;
#pragma omp critical(gdal_write)
        {
            CPLErrorReset();
            err = plan.output_band->RasterIO(GF_Write, 0, first_row, width, rows,
                                             const_cast<float*>(values), width, rows,
                                             GDT_Float32, 0, 0, nullptr);
            // The message is taken inside the critical section, and the exception is thrown only
            // after leaving it, so no exception escapes the OpenMP structured block.
            if (err != CE_None) message = last_gdal_error();
        }
        if (err != CE_None)
            throw std::runtime_error("Cannot write output rows " + std::to_string(first_row) +
                                     " to " + std::to_string(first_row + rows - 1) + ": " +
                                     message);
    }
    if (plan.queue_sink) plan.queue_sink(width, rows, values, first_row);
    if (plan.result_sink) plan.result_sink(width, rows, values, first_row);
}

Progress::Progress(bool verbose, int chunks) : verbose_(verbose), chunks_(chunks) {}

void Progress::start() {
    if (verbose_) GDALTermProgress(0.0, nullptr, nullptr);
}

void Progress::chunk_done() {
    if (!verbose_) return;
    // fetch_add gives each finished chunk a distinct count; for example, the third of 10 chunks
    // reports 0.3.
    const int k = done_.fetch_add(1);
#pragma omp critical
    GDALTermProgress(static_cast<double>(k + 1) / chunks_, nullptr, nullptr);
}

void Progress::finish() {
    if (verbose_) GDALTermProgress(1.0, nullptr, nullptr);
}

void stage_spans(const ExecutionPlan& plan, GpuSpanRow* slots, int row0, int n) {
    // Zeroing first leaves rows without spans empty. Only the first span entry of each row is
    // copied, as one GpuSpanRow.
    std::memset(static_cast<void*>(slots), 0, sizeof(GpuSpanRow) * static_cast<std::size_t>(n));
    for (int r = row0; r < row0 + n; ++r) {
        auto it = plan.clip_spans.find(r);
        if (it != plan.clip_spans.end() && !it->second.empty())
            std::memcpy(static_cast<void*>(slots + (r - row0)), &it->second.front(),
                        sizeof(GpuSpanRow));
    }
}

void check_read(CPLErr err, const std::string& path) {
    if (err == CE_None) return;
    throw std::runtime_error("Read failed: " + path + ": " + last_gdal_error());
}

}  // namespace tlx
