// Per-chunk geometry of the warp path: the 32 x 32 sample grid over a chunk of
// target rows, the source window it needs, and the window capacity that
// bounds every window of an execution.
#pragma once

#include <string>

#include "io/raster_info.hpp"
#include "reproject/warp_transform.hpp"

namespace tlx {

inline constexpr int kWarpGridSide = 32;
inline constexpr int kWarpGridPoints = kWarpGridSide * kWarpGridSide;
inline constexpr int kWindowMargin = 2;

struct WindowCapacity {
    int width = 1;
    int height = 1;
    double scale_x = 1.0;  // source pixels per target pixel, measured at the target's centre
    double scale_y = 1.0;
};

// Largest window any chunk of target.block_height rows may load, from the
// scale at the centre of the target grid; never larger than the source.
WindowCapacity warp_window_capacity(const WarpTransform& t, const RasterInfo& source,
                                    const RasterInfo& target);

struct WarpWindow {
    int x0 = 0;
    int y0 = 0;
    int width = 1;
    int height = 1;
};

struct WindowLimits {
    int source_width;
    int source_height;
    int capacity_width;
    int capacity_height;
};

// Samples the centres of the chunk's target pixels on the 32 x 32 grid, maps
// them to the source and returns the window they need (margin 2, clipped to
// the source and to the capacity). grid_x / grid_y (1024 floats each, row-major)
// receive the window-relative source positions; points that failed to
// transform are NaN. Raises an error naming target_crs when no point maps.
WarpWindow plan_warp_window(const WarpTransform& t, int target_width, int row0, int rows,
                            const WindowLimits& limits, const std::string& target_crs,
                            float* grid_x, float* grid_y);

}  // namespace tlx
