// Result records handed to Python.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/raster_info.hpp"

namespace tlx {

struct RasterResult {
    std::int32_t width = 0;
    std::int32_t height = 0;
    RasterInfo grid;
    std::string proj;
    std::array<double, 6> geotransform{};
    std::vector<float> data;  // width x height, row-major, zero-filled at creation
};

struct ZoneResult {
    std::int32_t zone_id = 0;
    double mean = 0.0;
    double min = 0.0;
    double max = 0.0;
    double std_dev = 0.0;
    std::int64_t count = 0;
    double sum = 0.0;
};

}  // namespace tlx
