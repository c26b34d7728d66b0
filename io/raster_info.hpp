// Shape, layout and georeferencing of a raster, probed or computed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlx {

struct RasterInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t block_width = 512;
    std::int32_t block_height = 512;
    bool tiled = false;
    std::int32_t data_type = 0;
    std::int32_t band_count = 1;
    std::int32_t predictor = 1;
    std::string interleave = "BAND";
    std::string compression = "NONE";
    std::int32_t rows_per_strip = 1;
    std::array<double, 6> geotransform{0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    std::string wkt;
    std::vector<std::uint64_t> tile_offsets;
    std::vector<std::uint64_t> tile_byte_counts;
    std::vector<std::uint64_t> strip_offsets;
    std::vector<std::uint64_t> strip_byte_counts;
};

// Opens path read-only with GDAL and describes it. Raises "Cannot open: " + path.
RasterInfo probe_raster(const std::string& path);

}  // namespace tlx
