// Pieces every executor's parallel chunk loop shares: error capture across
// worker threads, delivery of finished rows to the plan's targets, progress,
// and GDAL status checks.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include <cpl_error.h>
#include <omp.h>

#include "algebra/plan.hpp"

namespace tlx {

// Raised inside an execution whose consumer has gone away; the execution stops
// early and nothing is reported to anyone.
class ExecutionCancelled : public std::runtime_error {
public:
    ExecutionCancelled() : std::runtime_error("execution cancelled") {}
};

// Keeps the first exception thrown by any worker of a parallel loop, so that it
// can be raised on the calling thread after the loop. Workers check failed()
// before each chunk and skip the rest once something went wrong.
class ErrorSlot {
public:
    void capture(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!first_) first_ = e;
        failed_.store(true, std::memory_order_release);
    }
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    void rethrow() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (first_) std::rethrow_exception(first_);
    }

    // Runs body, capturing anything it throws.
    template <typename F>
    void run(F&& body) noexcept {
        try {
            body();
        } catch (...) {
            capture(std::current_exception());
        }
    }

private:
    std::mutex mutex_;
    std::exception_ptr first_;
    std::atomic<bool> failed_{false};
};

// Hands a finished block of rows to the plan's targets, in order: the output
// band (serialised by the critical section gdal_write), the queue, the result.
void deliver_rows(const ExecutionPlan& plan, std::int32_t width, std::int32_t rows,
                  const float* values, std::int32_t first_row);

// GDAL's terminal progress bar over a chunk count, when verbose.
class Progress {
public:
    Progress(bool verbose, int chunks);
    void start();
    void chunk_done();
    void finish();

private:
    bool verbose_;
    int chunks_;
    std::atomic<int> done_{0};
};

// Copies the clip span rows of grid rows [row0, row0 + n) into slots 0 .. n - 1;
// rows without spans become empty (fully masked).
void stage_spans(const ExecutionPlan& plan, GpuSpanRow* slots, int row0, int n);

// The parallel chunk loop every executor runs: chunks numbered 0 .. chunks - 1
// on a team of threads (dynamic schedule, one chunk at a time), body(thread,
// chunk) per chunk, progress after each, and the first worker error raised on
// the calling thread once the loop is over.
template <typename Body>
void run_chunk_loop(const ExecutionPlan& plan, int threads, int chunks, bool verbose, Body&& body);

// While alive, GDAL messages of this thread are recorded (for last_gdal_error)
// but not passed to the process's handler, which may be a Python callable that
// would wait for the interpreter lock held by the thread waiting for this one.
class QuietGdalErrors {
public:
    QuietGdalErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietGdalErrors() { CPLPopErrorHandler(); }
    QuietGdalErrors(const QuietGdalErrors&) = delete;
    QuietGdalErrors& operator=(const QuietGdalErrors&) = delete;
};

// Raise a clear error naming the source and GDAL's message when a read failed.
void check_read(CPLErr err, const std::string& path);

// Chunks of rows rows needed to cover height.
inline int chunk_count(int height, int rows) { return rows > 0 ? (height + rows - 1) / rows : 0; }

template <typename Body>
void run_chunk_loop(const ExecutionPlan& plan, int threads, int chunks, bool verbose, Body&& body) {
    Progress progress(verbose, chunks);
    progress.start();
    ErrorSlot errors;
#pragma omp parallel for schedule(nonmonotonic : dynamic, 1) num_threads(threads)
    for (int c = 0; c < chunks; ++c) {
        if (errors.failed()) continue;
        errors.run([&] {
            if (plan.cancelled && plan.cancelled()) throw ExecutionCancelled();
            QuietGdalErrors quiet;
            body(omp_get_thread_num(), c);
            progress.chunk_done();
        });
    }
    errors.rethrow();
    progress.finish();
}

}  // namespace tlx
