/*
 * Builds new Chains by appending one configured Operation to a copy of the current operation list,
 * leaving the receiver unchanged. Most builders copy their arguments into the Operation, check
 * names against lookup tables, and throw std::runtime_error for an unknown name. terrain also
 * probes the source raster to derive the cell size in metres. texture normalizes its window and
 * fixes its output band count at build time, so compile_plan can size the output.
 */
#include <cmath>
#include <stdexcept>

#include <ogr_spatialref.h>

#include "chain/chain.hpp"
#include "chain/names.hpp"
#include "io/raster_info.hpp"

namespace tlx {

namespace {

constexpr double kMetresPerDegree = 111320.0;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

ChainPtr Chain::with(Operation op) const {
    // The list is copied, so the original chain can keep being shared and extended.
    std::vector<Operation> ops = ops_;
    ops.push_back(std::move(op));
    return std::make_shared<Chain>(path_, std::move(ops));
}

ChainPtr Chain::algebra(const std::string& expression) const {
    Operation op;
    op.kind = kAlgebra;
    op.expression = expression;
    return with(std::move(op));
}

ChainPtr Chain::clip(const std::string& geojson) const {
    Operation op;
    op.kind = kClip;
    op.clip_geojson = geojson;
    return with(std::move(op));
}

ChainPtr Chain::reproject(const std::string& target_crs, double res_x, double res_y,
                          const std::string& resampling, double nodata, double te_xmin,
                          double te_ymin, double te_xmax, double te_ymax) const {
    Operation op;
    op.kind = kReproject;
    // Any name other than "nearest" selects mode 1.
    op.resampling = resampling == "nearest" ? 0 : 1;
    // NaN compares unequal to 0, so a NaN bound also sets the extent.
    op.has_extent = te_xmin != 0.0 || te_xmax != 0.0;
    if (op.has_extent) op.extent = {te_xmin, te_ymin, te_xmax, te_ymax};
    op.target_crs = target_crs;
    op.res_x = res_x;
    op.res_y = res_y;
    op.nodata = nodata;
    return with(std::move(op));
}

ChainPtr Chain::focal(const std::string& stat, int radius, const std::string& shape,
                      bool clamp_border) const {
    // An empty lookup result means the name is not in the table.
    auto stat_code = lookup_name(kFocalStats, stat);
    if (!stat_code) throw std::runtime_error("Unknown focal stat: " + stat);
    auto shape_code = lookup_name(kFocalShapes, shape);
    if (!shape_code) throw std::runtime_error("Unknown focal shape: " + shape);
    Operation op;
    op.kind = kFocal;
    op.stat = *stat_code;
    op.shape = *shape_code;
    op.radius = radius;
    op.clamp_border = clamp_border;
    return with(std::move(op));
}

ChainPtr Chain::terrain(const std::vector<std::string>& metrics, const std::string& unit,
                        double sun_azimuth, double sun_altitude, const std::string& method) const {
    // Probing at build time gives the source's geotransform and CRS for the cell size.
    const RasterInfo info = probe_raster(path_);
    Operation op;
    op.kind = kTerrain;
    // An empty list asks for slope alone.
    op.metrics = metrics.empty() ? std::vector<std::string>{"slope"} : metrics;

    const auto& gt = info.geotransform;
    // Cell sizes are the lengths of the geotransform's column vectors, which also covers rotated
    // grids; gt[1] = 30 with gt[4] = 0 gives 30.
    double cx = std::sqrt(gt[1] * gt[1] + gt[4] * gt[4]);
    double cy = std::sqrt(gt[2] * gt[2] + gt[5] * gt[5]);
    if (!info.wkt.empty()) {
        OGRSpatialReference srs;
        srs.SetFromUserInput(info.wkt.c_str());
        if (srs.IsGeographic()) {
            // The latitude is taken at the grid's vertical centre. For example, with top 50,
            // height 1000 and gt[5] = -0.01, lat is 45, and cx scales by cos 45° ≈ 0.707 times
            // 111320 m.
            const double lat = gt[3] + 0.5 * info.height * gt[5];
            cx = std::cos(kPi * lat / 180.0) * cx * kMetresPerDegree;
            cy = cy * kMetresPerDegree;
        }
    }
    op.cell_size_x = static_cast<float>(cx);
    op.cell_size_y = static_cast<float>(cy);

    op.metric_mask = 0;
    op.metric_count = 0;
    for (const auto& name : op.metrics) {
        auto bit = lookup_name(kTerrainMetrics, name);
        if (!bit) throw std::runtime_error("Unknown terrain metric: " + name);
        // Each metric sets the bit at its table position.
        op.metric_mask |= 1u << *bit;
        op.metric_count += 1;
    }
    op.unit = unit;
    op.sun_azimuth = sun_azimuth;
    op.sun_altitude = sun_altitude;
    op.method = method;
    return with(std::move(op));
}

ChainPtr Chain::texture(const std::vector<std::string>& features, int window, int levels,
                        const std::string& direction_mode, bool log_scale, float val_min,
                        float val_max) const {
    Operation op;
    op.kind = kTexture;
    // An even window grows by one, so 4 becomes 5.
    op.window = (window % 2 == 0) ? window + 1 : window;
    op.averaged = direction_mode != "separate";
    // Equal bounds, for example both 0, ask for the value range to be found automatically.
    op.auto_range = val_min == val_max;
    if (features.empty()) {
        // An empty list selects every GLCM feature.
        op.features.assign(kGlcmFeatures.begin(), kGlcmFeatures.end());
    } else {
        for (const auto& name : features)
            if (!lookup_name(kGlcmFeatures, name))
                throw std::runtime_error("Unknown GLCM feature: " + name);
        op.features = features;
    }
    // The band count depends only on the direction mode, not on how many features were chosen.
    op.out_bands = op.averaged ? 18 : 72;
    op.levels = levels;
    op.log_scale = log_scale;
    op.val_min = val_min;
    op.val_max = val_max;
    return with(std::move(op));
}

}  // namespace tlx
