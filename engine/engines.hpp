// The executors a Chain's execution is handed to.
#pragma once

#include <string>

#include "algebra/plan.hpp"

namespace tlx {

// Band algebra and clip masks over the source grid, or over the reprojection
// target grid when the plan has one.
void run_engine(const std::string& path, ExecutionPlan& plan, bool verbose);

// Focal, terrain and texture operators on the first band, with halo rows.
void run_engine_neighbourhood(const std::string& path, ExecutionPlan& plan, bool verbose);

// The reprojection branch of run_engine.
void run_engine_reproject(const std::string& path, ExecutionPlan& plan, const RasterInfo& source,
                          bool verbose);

}  // namespace tlx
