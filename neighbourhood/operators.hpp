// The neighbourhood operators a plan can ask for, seen by the executor as a
// halo, a plane count and a per-chunk kernel run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "algebra/plan.hpp"
#include "device/device.hpp"

namespace tlx {

struct NeighbourhoodOperator {
    std::string name;
    int halo = 1;    // rows (and columns) needed on each side of an output pixel
    int planes = 1;  // result planes the kernels write; plane 0 is delivered
    // Enqueues the kernels for one chunk: input holds rows + 2 halo rows of width
    // floats, result planes of plane_stride floats.
    std::function<void(const float* input, float* result, int width, int rows,
                       std::uint64_t plane_stride, dev::Stream& stream)>
        run;
};

// The plan's one neighbourhood operator over band (zero-based) of the source at
// path. Refuses a plan holding more than one, or one combined with a
// reprojection, and a negative focal radius.
NeighbourhoodOperator neighbourhood_operator(const ExecutionPlan& plan, const std::string& path,
                                             int band);

}  // namespace tlx
