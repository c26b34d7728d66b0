// Rasterization of clip polygons into per-row inside column ranges.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "io/raster_info.hpp"
#include "kernels/span_row.hpp"

class OGRLinearRing;

namespace tlx {

using SpanMap = std::map<std::int32_t, std::vector<GpuSpanRow>>;  // row -> one record
using Span = std::array<std::int32_t, 2>;                           // x_start, x_end inclusive

// A ring in pixel coordinates of a grid, and the scan rule shared by the clip
// and zone rasterizers: scan lines at the upper edge of each pixel row,
// half-open crossing test, even-odd pairing, truncated and clamped columns.
class RingScanner {
public:
    RingScanner(const OGRLinearRing& ring, const double inv_gt[6]);

    // Rows [first, last] that may hold crossings on a grid of the given
    // height; first > last when there are none.
    void row_range(std::int32_t height, std::int64_t& first, std::int64_t& last) const;

    // Sorted columns where the ring crosses the line at height y.
    void crossings(std::int64_t y, std::vector<double>& out) const;

    // Inside column ranges [x_start, x_end] of row y on a grid of the given
    // width, in ascending order; pairs that fall outside the grid are left out.
    void spans(std::int64_t y, std::int32_t width, std::vector<double>& scratch,
               std::vector<Span>& out) const;

private:
    std::vector<double> px_, py_;
};

// Adds the ring's inside spans to spans, on the grid's width and height.
// Each row keeps the union of everything added to it, as sorted disjoint
// ranges; a row needing more than kMaxSpansPerRow ranges raises
// std::runtime_error.
void rasterize_ring_spans(const OGRLinearRing& ring, const double inv_gt[6],
                          const RasterInfo& grid, SpanMap& spans);

}  // namespace tlx
