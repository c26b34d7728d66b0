/*
 * Builds an ExecutionPlan from a chain's recorded operations and the probed source. The first
 * reproject operation is found before any other, so that clip polygons are rasterized on the grid
 * the engine will write. The remaining operations then set their flags and parameters in order; a
 * later focal, terrain or texture operation overwrites the output band count set by an earlier
 * one. Band references gathered by the algebra compiler are finally checked against the source's
 * band count.
 */
#include <gdal.h>
#include <ogr_geometry.h>

#include <array>
#include <stdexcept>
#include <string>

#include "algebra/clip_spans.hpp"
#include "algebra/expression.hpp"
#include "algebra/plan.hpp"
#include "io/gdal_handles.hpp"
#include "reproject/target_grid.hpp"

namespace tlx {

namespace {

void add_clip(const std::string& geojson, const RasterInfo& grid, SpanMap& spans) {
    GeometryPtr geometry(OGRGeometryFactory::createFromGeoJson(geojson.c_str()));
    if (!geometry) throw std::runtime_error("Invalid GeoJSON for clip operation.");
    // A singular geotransform leaves inv at zero, which puts every vertex on
    // pixel (0, 0) and yields no spans.
    std::array<double, 6> gt = grid.geotransform;
    double inv[6] = {0, 0, 0, 0, 0, 0};
    // The return value is not used; see the comment above for the singular case.
    [[maybe_unused]] const int invertible = GDALInvGeoTransform(gt.data(), inv);
    auto add_polygon = [&](const OGRGeometry* g) {
        // Only the exterior ring is rasterized, so holes inside a polygon stay inside the clip.
        const OGRLinearRing* ring = g->toPolygon()->getExteriorRing();
        if (ring) rasterize_ring_spans(*ring, inv, grid, spans);
    };
    // OGR_GT_Flatten drops the Z and M flags, so 3D polygons match too. Any other geometry type
    // adds no spans.
    switch (OGR_GT_Flatten(geometry->getGeometryType())) {
        case wkbPolygon:
            add_polygon(geometry.get());
            break;
        case wkbMultiPolygon: {
            const auto* multi = geometry->toMultiPolygon();
            for (int i = 0; i < multi->getNumGeometries(); ++i) add_polygon(multi->getGeometryRef(i));
            break;
        }
        default:
            break;
    }
}

void check_bands(const std::vector<std::int32_t>& bands, std::int32_t band_count) {
    for (std::int32_t b : bands)
        if (b < 0 || b >= band_count)
            throw std::runtime_error("Band out of range (the source has " +
                                     std::to_string(band_count) + " bands, numbered from 1): B" +
                                     std::to_string(static_cast<std::int64_t>(b) + 1));
}

}  // namespace

ExecutionPlan compile_plan(const std::vector<Operation>& ops, const RasterInfo& source) {
    ExecutionPlan plan;
    for (const Operation& op : ops) {
        if (op.kind == kReproject) {
            plan.has_reproject = true;
            plan.reproject = op;
            plan.target_grid = compute_target_grid(source, op);
            // Only the first reproject operation is used.
            break;
        }
    }
    const RasterInfo& grid = plan.has_reproject ? plan.target_grid : source;

    bool computes = false;
    for (const Operation& op : ops) {
        switch (op.kind) {
            case kAlgebra:
                // Each algebra operation replaces the program, but plan.bands is shared across
                // them, so bands referenced by an earlier expression stay listed and are checked.
                plan.program = compile_expression(op.expression, plan.bands);
                computes = true;
                break;
            case kClip:
                plan.has_clip = true;
                // Clips are rasterized on the target grid when the chain reprojects, and every
                // clip adds to the same span map.
                add_clip(op.clip_geojson, grid, plan.clip_spans);
                break;
            case kFocal:
                plan.has_focal = true;
                plan.focal = op;
                // Focal always produces a single band, while terrain and texture take their counts
                // from the operation.
                plan.output_band_count = 1;
                computes = true;
                break;
            case kTerrain:
                plan.has_terrain = true;
                plan.terrain = op;
                plan.output_band_count = op.metric_count;
                computes = true;
                break;
            case kTexture:
                plan.has_texture = true;
                plan.texture = op;
                plan.output_band_count = op.out_bands;
                computes = true;
                break;
            case kZonal:
                plan.has_zonal = true;
                plan.zonal = op;
                computes = true;
                break;
            default:
                break;
        }
    }
    if (!computes)
        throw std::runtime_error(
            "Chain must contain at least one algebra(), focal(), terrain(), texture(), or "
            "zonal_stats() operation.");
    // When no expression referenced a band (for example, a focal-only chain), source band 0, that
    // is B1, is read.
    if (plan.bands.empty()) plan.bands.push_back(0);
    // The check uses the source's band count, not the target grid's.
    check_bands(plan.bands, source.band_count);
    return plan;
}

}  // namespace tlx
