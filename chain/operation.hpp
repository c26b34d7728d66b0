// One recorded operation of a Chain. Every record carries all field groups;
// a builder sets `kind` and its own group and leaves the rest at the defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlx {

enum OpKind : std::int32_t {
    kAlgebra = 0,
    kClip = 2,
    kReproject = 3,
    kFocal = 4,
    kTerrain = 5,
    kTexture = 6,
    kZonal = 7,
};

struct Operation {
    std::int32_t kind = kAlgebra;

    // algebra
    std::string expression;

    // clip
    std::string clip_geojson;

    // reproject
    std::string target_crs;
    double res_x = 0.0;
    double res_y = 0.0;
    std::int32_t resampling = 1;  // 0 nearest, 1 bilinear
    double nodata = -9999.0;
    bool has_extent = false;
    std::array<double, 4> extent{0.0, 0.0, 0.0, 0.0};  // xmin, ymin, xmax, ymax

    // focal
    std::int32_t stat = 0;
    std::int32_t radius = 1;
    std::int32_t shape = 0;  // 0 square, 1 circle
    bool clamp_border = true;

    // terrain
    std::vector<std::string> metrics;
    std::string unit = "degrees";
    double sun_azimuth = 315.0;
    double sun_altitude = 45.0;
    std::string method = "horn";
    float cell_size_x = 1.0f;
    float cell_size_y = 1.0f;
    std::uint32_t metric_mask = 0;
    std::int32_t metric_count = 1;

    // texture
    std::vector<std::string> features;
    std::int32_t window = 11;
    std::int32_t levels = 32;
    bool averaged = true;
    bool log_scale = false;
    float val_min = 0.0f;
    float val_max = 0.0f;
    bool auto_range = true;
    std::int32_t out_bands = 18;

    // zonal
    std::string zonal_geojson;
    std::vector<std::string> stats;
    std::int32_t band = 1;
};

}  // namespace tlx
