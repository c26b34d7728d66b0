// Edge clamping and tile staging of the window kernels: cells outside the
// image repeat the nearest edge row or column.
#pragma once

#include "device/hd.hpp"

namespace tlx {

TLX_HD int clamp_index(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Fills the row-major tile of tile_width x tile_rows cells whose first cell is
// input (col0, row0); thread `lane` of `lanes` loads cells lane, lane + lanes, ...
TLX_HD void load_tile(float* tile, int tile_width, int tile_rows, const float* input,
                      int in_width, int in_rows, int col0, int row0, int lane, int lanes) {
    for (int cell = lane; cell < tile_width * tile_rows; cell += lanes) {
        const int r = clamp_index(row0 + cell / tile_width, in_rows - 1);
        const int c = clamp_index(col0 + cell % tile_width, in_width - 1);
        tile[cell] = input[static_cast<long long>(r) * in_width + c];
    }
}

}  // namespace tlx
