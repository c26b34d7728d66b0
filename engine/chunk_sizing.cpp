/*
 * Sizes raster chunks as the smaller of two heights: an even per-thread share of the raster height
 * rounded up to whole blocks, and the rows the host budget holds at four bytes per pixel.
 */
#include "engine/chunk_sizing.hpp"

#include <algorithm>
#include <limits>

namespace tlx {

int raster_chunk_rows(int width, int height, int block_height, int bands, int threads,
                      std::uint64_t host_budget, int extra_copies) {
    const std::int64_t bh = std::max(1, block_height);
    const std::int64_t share = (static_cast<std::int64_t>(height) + threads - 1) / threads;
    std::int64_t rows = (share + bh - 1) / bh * bh;

    const std::uint64_t per_row =
        (static_cast<std::uint64_t>(bands + 1) * threads + std::max(0, extra_copies)) *
        static_cast<std::uint64_t>(std::max(1, width)) * 4u;
    const std::uint64_t fit = host_budget / per_row;
    const std::int64_t fit_rows =
        fit > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            ? std::numeric_limits<std::int32_t>::max()
            : static_cast<std::int64_t>(fit);
    // When fewer than two blocks fit, one block is used anyway. For example, with bh 256, fit 300
    // gives 256 and fit 600 gives 512.
    const std::int64_t budget_rows = fit_rows < 2 * bh ? bh : fit_rows / bh * bh;

    rows = std::min(rows, budget_rows);
    rows = std::min<std::int64_t>(rows, height);
    rows = std::max(rows, bh);
    return static_cast<int>(rows);
}

}  // namespace tlx
