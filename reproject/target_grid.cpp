/*
 * Plans the north-up output grid of a reprojection. compute_target_grid parses the target CRS,
 * maps the four corners of the source grid into it and takes their bounding box, unless the
 * operation supplies its own extent. A missing resolution is derived so that the output keeps the
 * source's pixel counts, and axis_size turns extent over resolution into the grid size. The target
 * CRS is stored in the result as WKT.
 */
#include "reproject/target_grid.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_spatialref.h>

#include "io/gdal_handles.hpp"

namespace tlx {

namespace {

// GDAL reports failures here through return values; keep its messages off stderr.
struct QuietErrors {
    // Pushing here and popping in the destructor restores the previous handler on every exit from
    // the scope, including the throws in compute_target_grid.
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
};

// Grid size along one axis: extent over resolution, rounded half away from
// zero, at least 1.
std::int32_t axis_size(double extent, double resolution, const char* axis) {
    // Example: extent 5000 with resolution 5 gives 1000; a quotient of 0.4 rounds to 0 and a
    // negative one (an inverted extent) stays below 1, so both become 1 at the return.
    const double q = std::round(extent / resolution);
    // A zero resolution makes the quotient infinite or NaN; those are refused here, along with
    // anything past the int32 range.
    if (!std::isfinite(q) || q > 2147483647.0)
        throw std::runtime_error(std::string("Cannot plan the target grid: its ") + axis +
                                 " is undefined or too large (extent " + std::to_string(extent) +
                                 ", resolution " + std::to_string(resolution) + ")");
    return static_cast<std::int32_t>(std::max(1.0, q));
}

}  // namespace

RasterInfo compute_target_grid(const RasterInfo& source, const Operation& reproject) {
    QuietErrors quiet;
    OGRSpatialReference target;
    // Traditional GIS order keeps x as easting or longitude and y as northing or latitude,
    // matching the geotransform arithmetic below.
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (target.SetFromUserInput(reproject.target_crs.c_str()) != OGRERR_NONE)
        throw std::runtime_error("Invalid target CRS: " + reproject.target_crs);
    char* wkt_text = nullptr;
    target.exportToWkt(&wkt_text);
    const std::string target_wkt = wkt_text ? wkt_text : "";
    VSIFree(wkt_text);

    OGRSpatialReference src;
    src.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    src.importFromWkt(source.wkt.c_str());
    TransformPtr forward(OGRCreateCoordinateTransformation(&src, &target));
    if (!forward) throw std::runtime_error("Cannot create forward coordinate transformation.");

    const auto& g = source.geotransform;
    // The corners as (col, row) pairs are (0,0), (width,0), (0,height) and (width,height); only
    // these corners are transformed, so edges that bow between them are not covered by the box.
    const double cols[4] = {0.0, double(source.width), 0.0, double(source.width)};
    const double rows[4] = {0.0, 0.0, double(source.height), double(source.height)};
    double xs[4], ys[4];
    for (int i = 0; i < 4; ++i) {
        xs[i] = g[0] + cols[i] * g[1] + rows[i] * g[2];
        ys[i] = g[3] + cols[i] * g[4] + rows[i] * g[5];
    }
    forward->Transform(4, xs, ys);
    forward.reset();

    double xmin = *std::min_element(xs, xs + 4), xmax = *std::max_element(xs, xs + 4);
    double ymin = *std::min_element(ys, ys + 4), ymax = *std::max_element(ys, ys + 4);
    if (reproject.has_extent) {
        xmin = reproject.extent[0];
        ymin = reproject.extent[1];
        xmax = reproject.extent[2];
        ymax = reproject.extent[3];
    }
    double resx = reproject.res_x, resy = reproject.res_y;
    // If either resolution is non-positive, both are replaced. Example: an extent of 0 to 5000
    // over a 1000-pixel-wide source gives resx 5, so the output keeps 1000 columns.
    if (resx <= 0 || resy <= 0) {
        resx = (xmax - xmin) / source.width;
        resy = (ymax - ymin) / source.height;
    }

    RasterInfo grid;
    grid.width = axis_size(xmax - xmin, resx, "width");
    grid.height = axis_size(ymax - ymin, resy, "height");
    grid.block_width = 512;
    grid.block_height = 512;
    grid.tiled = true;
    grid.data_type = 6;  // GDT_Float32
    grid.band_count = source.band_count;
    grid.predictor = 1;
    grid.interleave = "BAND";
    grid.compression = "NONE";
    grid.rows_per_strip = 1;
    // The origin is the top-left corner (xmin, ymax) and the row step is negative, so row 0 lies
    // on the northern edge.
    grid.geotransform = {xmin, resx, 0.0, ymax, 0.0, -resy};
    grid.wkt = target_wkt;
    return grid;
}

}  // namespace tlx
