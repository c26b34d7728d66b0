/*
 * Sizes the source windows that the warp path reads. warp_window_capacity measures the
 * source-per-target pixel scale once, at the target centre, and uses it to bound every window.
 * plan_warp_window samples a 32 x 32 grid of target pixel centres over one chunk of rows and maps
 * them to the source. It takes their bounding box plus a margin and writes the grid positions
 * relative to that window.
 */
#include "reproject/window_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tlx {

namespace {

// Non-positive values, NaN from a failed mapping at the centre, and values of 1000 or more all
// fall back to 1.
double usable_scale(double s) { return (s > 0.0 && s < 1000.0) ? s : 1.0; }

// First column/row of a window: floor(lo) - margin, clipped to the source.
int window_start(double lo, int size) {
    // Example: lo 10.7 gives 10 - 2 = 8; a negative result clips to 0.
    return static_cast<int>(std::clamp(std::floor(lo) - kWindowMargin, 0.0, size - 1.0));
}

int window_extent(int start, double hi, int size, int capacity) {
    // Example: start 8 and hi 50.2 on a 1000-pixel source give end min(999, 51 + 2) = 53 and an
    // extent of 46; the capacity then caps that.
    const double end = std::min(size - 1.0, std::ceil(hi) + kWindowMargin);
    return static_cast<int>(std::min<double>(capacity, std::max(1.0, end - start + 1.0)));
}

}  // namespace

WindowCapacity warp_window_capacity(const WarpTransform& t, const RasterInfo& source,
                                    const RasterInfo& target) {
    const double cx = target.width / 2.0, cy = target.height / 2.0;
    double x[3] = {cx, cx + 100.0, cx};
    double y[3] = {cy, cy, cy + 100.0};
    target_to_source_pixels(t, x, y, 3);
    WindowCapacity c;
    // The distance the source position moves for 100 target pixels to the right (below, 100 pixels
    // down), divided by 100.
    c.scale_x = usable_scale(std::hypot(x[1] - x[0], y[1] - y[0]) / 100.0);
    c.scale_y = usable_scale(std::hypot(x[2] - x[0], y[2] - y[0]) / 100.0);
    // The width covers a whole target row, since each chunk spans the full width. Example: width
    // 2000, scale 0.5 and source blocks of 256 give 1500 + 512 + 128 = 2140, then clipped to the
    // source width.
    const double w = target.width * c.scale_x * 1.5 + 2.0 * source.block_width + 128.0;
    const double h = target.block_height * c.scale_y * 1.5 + 2.0 * source.block_height + 128.0;
    c.width = static_cast<int>(std::min<double>(source.width, std::trunc(w)));
    c.height = static_cast<int>(std::min<double>(source.height, std::trunc(h)));
    return c;
}

WarpWindow plan_warp_window(const WarpTransform& t, int target_width, int row0, int rows,
                            const WindowLimits& limits, const std::string& target_crs,
                            float* grid_x, float* grid_y) {
    double x[kWarpGridPoints], y[kWarpGridPoints];
    for (int j = 0; j < kWarpGridSide; ++j)
        for (int i = 0; i < kWarpGridSide; ++i) {
            const int k = j * kWarpGridSide + i;
            // Example with target_width 1000: i = 0 gives 0.5 and i = 31 gives 999.5, so the first
            // and last pixel centres are both sampled.
            x[k] = (target_width - 1.0) * i / (kWarpGridSide - 1) + 0.5;
            y[k] = row0 + (rows - 1.0) * j / (kWarpGridSide - 1) + 0.5;
        }
    // Only a chunk with no mapped point is refused; chunks where some points fail go on with those
    // points as NaN.
    if (target_to_source_pixels(t, x, y, kWarpGridPoints) == 0)
        throw std::runtime_error("Cannot warp target rows " + std::to_string(row0) + " to " +
                                 std::to_string(row0 + rows - 1) +
                                 ": no sample point transforms to the source coordinate "
                                 "system from target CRS " + target_crs);

    // Failed points are NaN and never win a comparison.
    double minx = std::numeric_limits<double>::infinity(), maxx = -minx;
    double miny = minx, maxy = -minx;
    for (int k = 0; k < kWarpGridPoints; ++k) {
        if (x[k] < minx) minx = x[k];
        if (x[k] > maxx) maxx = x[k];
        if (y[k] < miny) miny = y[k];
        if (y[k] > maxy) maxy = y[k];
    }
    WarpWindow w;
    w.x0 = window_start(minx, limits.source_width);
    w.y0 = window_start(miny, limits.source_height);
    w.width = window_extent(w.x0, maxx, limits.source_width, limits.capacity_width);
    w.height = window_extent(w.y0, maxy, limits.source_height, limits.capacity_height);
    for (int k = 0; k < kWarpGridPoints; ++k) {
        // Failed points stay NaN after the subtraction.
        grid_x[k] = static_cast<float>(x[k] - w.x0);
        grid_y[k] = static_cast<float>(y[k] - w.y0);
    }
    return w;
}

}  // namespace tlx
