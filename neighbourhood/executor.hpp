// The neighbourhood executor: focal, terrain and texture operators on the first
// band of the source, chunk by chunk with halo rows above and below.
#pragma once

#include <cstdint>
#include <string>

#include "algebra/plan.hpp"

namespace tlx {

void run_engine_neighbourhood(const std::string& path, ExecutionPlan& plan, bool verbose);

struct NeighbourhoodSizing {
    int rows;     // chunk rows
    int threads;
};

// Chunk rows and thread count for a width x height source with blocks of
// block_height rows, halo rows on each side and planes result planes, within
// the host and device limits (bytes).
NeighbourhoodSizing neighbourhood_sizing(int width, int height, int block_height, int halo,
                                         int planes, int threads, std::uint64_t host_limit,
                                         std::uint64_t device_limit);

}  // namespace tlx
