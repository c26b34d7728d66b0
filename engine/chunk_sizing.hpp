// Chunk heights of the raster executor.
#pragma once

#include <cstdint>

namespace tlx {

// Rows per chunk: an even share of the height per thread, rounded up to whole
// blocks, and never more than the host budget allows for every band plus the
// output of each thread, plus extra_copies single-band chunk copies held
// elsewhere (a stream's queue and the copies of workers waiting to push).
// Always a whole number of blocks and at least one block.
int raster_chunk_rows(int width, int height, int block_height, int bands, int threads,
                      std::uint64_t host_budget, int extra_copies = 0);

}  // namespace tlx
