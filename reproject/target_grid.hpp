// The output grid of a reprojection, planned from the source grid and the
// reproject operation's target CRS, resolution and extent.
#pragma once

#include "chain/operation.hpp"
#include "io/raster_info.hpp"

namespace tlx {

// Raises "Invalid target CRS: " + text and
// "Cannot create forward coordinate transformation.".
RasterInfo compute_target_grid(const RasterInfo& source, const Operation& reproject);

}  // namespace tlx
