#include "neighbourhood/operators.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "kernels/focal.hpp"
#include "kernels/terrain.hpp"

namespace tlx {

namespace {

float radians(double degrees) { return static_cast<float>(degrees * 3.141592653589793 / 180.0); }

// clamp_border reaches no kernel: both of its values extend the image by
// repeating the edge rows and columns.
NeighbourhoodOperator focal_operator(const Operation& op) {
    if (op.radius < 0)
        throw std::runtime_error("Focal radius must be 0 or more, got " +
                                 std::to_string(op.radius));
    NeighbourhoodOperator o;
    o.name = "focal";
    o.halo = op.radius;
    const int radius = op.radius, stat = op.stat, circle = op.shape == 1 ? 1 : 0;
    o.run = [=](const float* input, float* result, int width, int rows, std::uint64_t,
                dev::Stream& stream) {
        launch_focal_kernel(input, result, width, rows + 2 * radius, width, rows, radius, stat,
                            circle, stream);
    };
    return o;
}

int terrain_unit_code(const std::string& unit) {
    if (unit == "radians") return kRadians;
    if (unit == "percent") return kPercent;
    return kDegrees;
}

NeighbourhoodOperator terrain_operator(const Operation& op) {
    NeighbourhoodOperator o;
    o.name = "terrain";
    o.halo = 1;
    o.planes = std::max(1, op.metric_count);
    const std::uint32_t mask = op.metric_mask;
    const float px = op.cell_size_x, py = op.cell_size_y;
    const float azimuth = radians(op.sun_azimuth), altitude = radians(op.sun_altitude);
    const int zevenbergen = op.method == "zevenbergen" ? 1 : 0;
    const int unit = terrain_unit_code(op.unit);
    o.run = [=](const float* input, float* result, int width, int rows,
                std::uint64_t plane_stride, dev::Stream& stream) {
        launch_terrain_kernel(input, result, width, rows + 2, width, rows, mask, px, py, azimuth,
                              altitude, zevenbergen, unit, plane_stride, stream);
    };
    return o;
}

}  // namespace

NeighbourhoodOperator neighbourhood_operator(const ExecutionPlan& plan, const std::string& path,
                                             int band) {
    std::vector<std::string> kinds;
    if (plan.has_focal) kinds.push_back("focal");
    if (plan.has_terrain) kinds.push_back("terrain");
    if (plan.has_texture) kinds.push_back("texture");
    if (kinds.size() > 1) {
        std::string list = kinds[0];
        for (std::size_t i = 1; i < kinds.size(); ++i) list += ", " + kinds[i];
        throw std::runtime_error(
            "A chain takes one neighbourhood operation (focal, terrain or texture); this one "
            "has: " + list);
    }
    if (kinds.empty())
        throw std::runtime_error("run_engine_neighbourhood: the plan has no neighbourhood operation");
    // The neighbourhood operators read and write the source grid, so a result
    // sized for a reprojection's target grid would not match.
    if (plan.has_reproject)
        throw std::runtime_error(kinds[0] + " works on the source grid and cannot be combined "
                                            "with reproject");
    if (plan.has_focal) return focal_operator(plan.focal);
    if (plan.has_terrain) return terrain_operator(plan.terrain);
    // Texture: its operator (halo window / 2, out_bands planes, value range from
    // the recorded pair or the statistics of the band) plugs in here.
    throw std::runtime_error("texture is not available in this build of tellurix");
}

}  // namespace tlx
