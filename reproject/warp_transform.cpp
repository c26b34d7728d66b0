/*
 * Maps target pixel positions back to source pixel positions for warping. make_warp_transform
 * builds a target-to-source coordinate transformation and the inverted source geotransform.
 * target_to_source_pixels chains the target geotransform, that transformation and the inverse,
 * overwriting the caller's arrays in place.
 */
#include "reproject/warp_transform.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tlx {

namespace {

void import_wkt(OGRSpatialReference& srs, const std::string& wkt) {
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    srs.importFromWkt(wkt.c_str());
}

}  // namespace

WarpTransform make_warp_transform(const RasterInfo& source, const RasterInfo& target) {
    OGRSpatialReference src, dst;
    import_wkt(src, source.wkt);
    import_wkt(dst, target.wkt);
    WarpTransform t;
    // The transformation runs from dst to src because warping asks, for each output pixel, where
    // it falls in the source.
    t.transform.reset(OGRCreateCoordinateTransformation(&dst, &src));
    if (!t.transform) throw std::runtime_error("Cannot create coordinate transformation for warp.");
    // GDALInvGeoTransform fails on a singular geotransform, such as one with a zero pixel size.
    if (!GDALInvGeoTransform(const_cast<double*>(source.geotransform.data()),
                             t.inv_source_gt.data()))
        throw std::runtime_error("Cannot invert the source geotransform for warp.");
    t.target_gt = target.geotransform;
    return t;
}

int target_to_source_pixels(const WarpTransform& t, double* x, double* y, int n) {
    const auto& g = t.target_gt;
    for (int k = 0; k < n; ++k) {
        const double c = x[k], r = y[k];
        x[k] = g[0] + c * g[1] + r * g[2];
        y[k] = g[3] + c * g[4] + r * g[5];
    }
    // Per-point success flags let one failing point be marked NaN without rejecting the whole
    // batch.
    std::vector<int> ok(static_cast<std::size_t>(n), 0);
    t.transform->Transform(n, x, y, nullptr, ok.data());
    const auto& v = t.inv_source_gt;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int mapped = 0;
    for (int k = 0; k < n; ++k) {
        const double gx = x[k], gy = y[k];
        // Example: for a source with origin x = 100 and pixel width 10, the inverse maps gx = 150
        // to px = 5.
        const double px = v[0] + gx * v[1] + gy * v[2];
        const double py = v[3] + gx * v[4] + gy * v[5];
        if (ok[k] && std::isfinite(px) && std::isfinite(py)) {
            x[k] = px;
            y[k] = py;
            ++mapped;
        } else {
            x[k] = y[k] = nan;
        }
    }
    return mapped;
}

}  // namespace tlx
