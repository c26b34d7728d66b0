// Terrain metrics of one 3 x 3 elevation window, shared by the device kernel
// and the CPU launcher. Window z[0..8] is row-major, z[0] north-west, z[4] the
// centre; x grows eastwards, rows grow southwards.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "device/hd.hpp"
#include "kernels/tile.hpp"

namespace tlx {

// Metric bits. terrain_metrics scans bits 0 to 8 and writes one plane per set bit, so a metric's
// plane is the number of set lower bits. Example: mask kSlope | kHillshade writes slope to plane 0
// and hillshade to plane 1.
enum TerrainMetric : std::uint32_t {
    kSlope = 1u,
    kAspect = 2u,
    kHillshade = 4u,
    kTri = 8u,
    kTpi = 16u,
    kRoughness = 32u,
    kProfileCurvature = 64u,
    kPlanCurvature = 128u,
    kTotalCurvature = 256u,
};
// Number of bits terrain_metrics scans; mask bits above bit 8 are ignored.
constexpr int kTerrainMetricCount = 9;

enum TerrainUnit : int { kDegrees = 0, kRadians = 1, kPercent = 2 };

// Aspect written where the slope is below 1e-6 radians.
constexpr float kFlatAspect = -9999.0f;

struct TerrainParams {
    std::uint32_t mask;
    float px, py;            // ground size of a pixel
    float sun_azimuth;       // compass radians
    float sun_altitude;      // radians
    int zevenbergen;         // else Horn
    int unit;
};

// Writes the selected metrics, in bit order, to out[k x plane_stride] for k = 0, 1, ...
TLX_HD void terrain_metrics(const float z[9], const TerrainParams& p, float* out,
                            std::size_t plane_stride) {
    const float kDeg = 57.29577951308232f;
    const float kTwoPi = 6.283185307179586f;
    float dzdx, dzdy;
    // Zevenbergen uses only the four edge neighbours. Horn weights the centre row or column by 2
    // and adds the corners, hence the divisor 8 px.
    if (p.zevenbergen) {
        dzdx = (z[5] - z[3]) / (2.0f * p.px);
        // dzdy is south minus north (z[7] lies south of z[1]), so it is positive when elevation
        // grows southwards; this is why a is taken from -dzdy below.
        dzdy = (z[7] - z[1]) / (2.0f * p.py);
    } else {
        dzdx = ((z[2] + 2.0f * z[5] + z[8]) - (z[0] + 2.0f * z[3] + z[6])) / (8.0f * p.px);
        dzdy = ((z[6] + 2.0f * z[7] + z[8]) - (z[0] + 2.0f * z[1] + z[2])) / (8.0f * p.py);
    }
    // Slope in radians, from 0 up to pi / 2.
    const float slope = atanf(sqrtf(dzdx * dzdx + dzdy * dzdy));
    // a: direction of steepest ascent, counter-clockwise from east. The slope
    // faces the opposite way, at compass angle 3 pi / 2 - a.
    float a = atan2f(-dzdy, dzdx);
    // Keeps a in [0, 2 pi).
    if (a < 0.0f) a += kTwoPi;

    // r, t and s are the second derivatives of the fitted quadratic surface, and pp and q its
    // first derivatives. w is the squared fitted gradient, which the curvatures divide by.
    const float r = ((z[0] + z[2] + z[3] + z[5] + z[6] + z[8]) * 0.5f - (z[1] + z[4] + z[7])) /
                    (3.0f * p.px * p.px);
    const float t = ((z[0] + z[1] + z[2] + z[6] + z[7] + z[8]) * 0.5f - (z[3] + z[4] + z[5])) /
                    (3.0f * p.py * p.py);
    const float s = (z[2] - z[0] + z[6] - z[8]) / (4.0f * p.px * p.py);
    const float pp = (z[2] + z[5] + z[8] - z[0] - z[3] - z[6]) / (6.0f * p.px);
    const float q = (z[6] + z[7] + z[8] - z[0] - z[1] - z[2]) / (6.0f * p.py);
    const float w = pp * pp + q * q;

    int plane = 0;
    for (int bit = 0; bit < kTerrainMetricCount; ++bit) {
        const std::uint32_t metric = 1u << bit;
        if (!(p.mask & metric)) continue;
        float v = 0.0f;
        switch (metric) {
            case kSlope:
                // Any unit code other than degrees or percent gives radians.
                v = p.unit == kDegrees ? slope * kDeg
                    : p.unit == kPercent ? tanf(slope) * 100.0f
                                         : slope;
                break;
            case kAspect:
                // Converts a to a compass bearing. Example: a = 0 means ascent to the east, so the
                // slope faces west, and 270 - 0 gives 270 degrees.
                v = 270.0f - a * kDeg;
                if (v < 0.0f) v += 360.0f;
                if (v >= 360.0f) v -= 360.0f;
                if (slope < 1.0e-6f) v = kFlatAspect;
                break;
            case kHillshade: {
                // Cosine of the angle between the sun and the surface normal, scaled to 255 and
                // floored at 0. facing is the slope's compass angle, 3 pi / 2 - a.
                const float zenith = 1.5707963267948966f - p.sun_altitude;
                const float facing = 4.71238898038469f - a;
                v = cosf(zenith) * cosf(slope) +
                    sinf(zenith) * sinf(slope) * cosf(p.sun_azimuth - facing);
                v = fmaxf(0.0f, 255.0f * v);
                break;
            }
            case kTri: {
                float sq = 0.0f;
                // The centre term adds zero, so this is the root of the summed squared differences
                // to the eight neighbours.
                for (int i = 0; i < 9; ++i) sq += (z[i] - z[4]) * (z[i] - z[4]);
                v = sqrtf(sq);
                break;
            }
            case kTpi:
                // Centre minus the mean of its eight neighbours.
                v = z[4] - (z[0] + z[1] + z[2] + z[3] + z[5] + z[6] + z[7] + z[8]) / 8.0f;
                break;
            case kRoughness: {
                float lo = z[0], hi = z[0];
                for (int i = 1; i < 9; ++i) {
                    lo = fminf(lo, z[i]);
                    hi = fmaxf(hi, z[i]);
                }
                v = hi - lo;
                break;
            }
            case kProfileCurvature:
                // Where the fitted gradient is nearly flat (w <= 1e-10), curvature is 0 instead of
                // a division by w.
                v = w <= 1.0e-10f ? 0.0f : -2.0f * (r * pp * pp + t * q * q + s * pp * q) / (w * w);
                break;
            case kPlanCurvature:
                v = w <= 1.0e-10f ? 0.0f : -2.0f * (r * q * q - s * pp * q + t * pp * pp) / w;
                break;
            // Only bit 8 reaches this branch, since the loop stops at kTerrainMetricCount.
            default:  // total curvature
                v = 2.0f * (r + t);
                break;
        }
        // plane counts only the selected metrics, so the output planes are packed with no gaps.
        out[plane++ * plane_stride] = v;
    }
}

}  // namespace tlx
