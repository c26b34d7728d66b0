// Target-to-source mapping used by the warp path: one per worker thread,
// since coordinate transformations must not be shared between threads.
#pragma once

#include <array>

#include "io/gdal_handles.hpp"
#include "io/raster_info.hpp"

namespace tlx {

struct WarpTransform {
    TransformPtr transform;                  // target CRS -> source CRS
    std::array<double, 6> inv_source_gt{};   // source coordinates -> source pixel positions
    std::array<double, 6> target_gt{};       // target pixel positions -> target coordinates
};

// Raises "Cannot create coordinate transformation for warp." when the two
// coordinate systems have no transformation between them, and an error when
// the source geotransform cannot be inverted.
WarpTransform make_warp_transform(const RasterInfo& source, const RasterInfo& target);

// Maps n target pixel positions (column, row) to source pixel positions in
// place. Points that fail to transform, or land on a non-finite position,
// become NaN. Returns how many points mapped.
int target_to_source_pixels(const WarpTransform& t, double* x, double* y, int n);

}  // namespace tlx
