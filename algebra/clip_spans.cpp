/*
 * Turns a polygon ring into per-row inclusive column ranges on a raster grid and merges them into
 * a row-keyed map. RingScanner maps the vertices to pixel coordinates once, through the inverse
 * geotransform. row_range bounds the rows to visit, crossings finds the sorted intersections at
 * each row's upper edge, and spans pairs them even-odd into clamped column ranges.
 * rasterize_ring_spans drives this row by row and unions the new ranges with whatever earlier
 * rings left in the row's single GpuSpanRow record, so several rings build up one map.
 */
#include "algebra/clip_spans.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <ogr_geometry.h>

namespace tlx {

RingScanner::RingScanner(const OGRLinearRing& ring, const double inv_gt[6]) {
    const int n = ring.getNumPoints();
    px_.resize(n);
    py_.resize(n);
    for (int i = 0; i < n; ++i) {
        const double x = ring.getX(i), y = ring.getY(i);
        // Affine map px = inv[0] + inv[1]*x + inv[2]*y, evaluated with fma; for example, inv =
        // {-100, 0.5, 0, …} turns x = 300 into px = 50.
        px_[i] = std::fma(inv_gt[2], y, std::fma(inv_gt[1], x, inv_gt[0]));
        py_[i] = std::fma(inv_gt[5], y, std::fma(inv_gt[4], x, inv_gt[3]));
    }
}

void RingScanner::row_range(std::int32_t height, std::int64_t& first, std::int64_t& last) const {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double y : py_) {
        if (y < lo) lo = y;
        if (y > hi) hi = y;
    }
    // A negative top clamps to row 0, and a fractional top truncates. For example, py spanning
    // -3.2 to 7.9 on a grid of height 5 gives first 0 and last min(7, 4) = 4.
    const double f = lo > 0 ? std::trunc(lo) : 0.0;
    const double l = std::min(std::trunc(hi), height - 1.0);
    // An empty ring (lo stays +inf) or a ring wholly above the grid (say hi = -1.5, so l = -1)
    // yields first 0 and last -1, which the caller's loop skips.
    if (!(f <= l)) {
        first = 0;
        last = -1;
        return;
    }
    first = static_cast<std::int64_t>(f);
    last = static_cast<std::int64_t>(l);
}

void RingScanner::crossings(std::int64_t y, std::vector<double>& out) const {
    out.clear();
    const double yy = static_cast<double>(y);
    for (std::size_t k = 1; k < py_.size(); ++k) {
        const double f = py_[k - 1], g = py_[k];
        if ((f <= yy && yy < g) || (g <= yy && yy < f)) {
            const double q = (yy - f) / (g - f);
            const double x = std::fma(q, px_[k] - px_[k - 1], px_[k - 1]);
            // A crossing with a NaN x is dropped, because NaN would break std::sort's ordering.
            if (!std::isnan(x)) out.push_back(x);
        }
    }
    // Sorting lets consecutive pairs (0,1), (2,3), and so on bound the inside intervals by the
    // even-odd rule.
    std::sort(out.begin(), out.end());
}

void RingScanner::spans(std::int64_t y, std::int32_t width, std::vector<double>& scratch,
                        std::vector<Span>& out) const {
    out.clear();
    crossings(y, scratch);
    // A trailing odd crossing is ignored. For example, crossings {1.5, 4.2, 7.9, 12.3} with width
    // 10 give [1,4] and [7,9].
    for (std::size_t j = 0; j + 1 < scratch.size(); j += 2) {
        // A pair wholly left of the grid, such as (-5, -2), becomes x0 = 0 and x1 = -2, and the x0
        // <= x1 test then drops it.
        const double x0 = std::max(0.0, std::trunc(scratch[j]));
        const double x1 = std::min(width - 1.0, std::trunc(scratch[j + 1]));
        if (x0 <= x1) out.push_back({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1)});
    }
}

namespace {

// Union of two ascending span lists as ascending disjoint ranges; ranges that
// overlap or touch become one.
void span_union(const GpuSpanRow* row, const std::vector<Span>& fresh, std::vector<Span>& out) {
    out.clear();
    // The row's existing ranges come first and the fresh ones are appended after them; both runs
    // are ascending, so inplace_merge sorts them by start.
    for (int k = 0; row && k < row->count; ++k) out.push_back({row->spans[k][0], row->spans[k][1]});
    const auto mid = static_cast<std::ptrdiff_t>(out.size());
    out.insert(out.end(), fresh.begin(), fresh.end());
    std::inplace_merge(out.begin(), out.begin() + mid, out.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The +1 joins touching ranges, so [2,4] and [5,7] become [2,7]. The arithmetic is done in
        // int64 so that an end of INT32_MAX cannot overflow.
        if (kept > 0 && static_cast<std::int64_t>(out[i][0]) <= out[kept - 1][1] + std::int64_t{1})
            out[kept - 1][1] = std::max(out[kept - 1][1], out[i][1]);
        else
            out[kept++] = out[i];
    }
    out.resize(kept);
}

}  // namespace

void rasterize_ring_spans(const OGRLinearRing& ring, const double inv_gt[6],
                          const RasterInfo& grid, SpanMap& spans) {
    const RingScanner scanner(ring, inv_gt);
    std::int64_t first = 0, last = -1;
    scanner.row_range(grid.height, first, last);
    std::vector<double> scratch;
    std::vector<Span> fresh, merged;
    for (std::int64_t y = first; y <= last; ++y) {
        scanner.spans(y, grid.width, scratch, fresh);
        // A row with no fresh spans is skipped, so no empty record is created.
        if (fresh.empty()) continue;
        const auto row = static_cast<std::int32_t>(y);
        auto it = spans.find(row);
        span_union(it == spans.end() ? nullptr : it->second.data(), fresh, merged);
        // The limit is checked before anything is written, so a throw leaves this row's record as
        // it was; rows earlier in the loop are already updated.
        if (merged.size() > static_cast<std::size_t>(kMaxSpansPerRow))
            throw std::runtime_error("Clip polygon too detailed: row " + std::to_string(row) +
                                     " needs " + std::to_string(merged.size()) +
                                     " separate spans, more than the " +
                                     std::to_string(kMaxSpansPerRow) + " a row can hold");
        if (it == spans.end()) it = spans.emplace(row, std::vector<GpuSpanRow>(1)).first;
        GpuSpanRow& record = it->second.front();
        record.count = static_cast<std::int32_t>(merged.size());
        for (std::size_t k = 0; k < merged.size(); ++k) {
            record.spans[k][0] = merged[k][0];
            record.spans[k][1] = merged[k][1];
        }
    }
}

}  // namespace tlx
