// Window statistics of the focal kernels, shared by the device kernels and the
// CPU launcher. A window is visited row by row, left to right.
#pragma once

#include <cfloat>
#include <cmath>

#include "device/hd.hpp"
#include "kernels/tile.hpp"

#if defined(__CUDACC__)
#define TLX_UNROLL _Pragma("unroll")
#else
#define TLX_UNROLL
#endif

namespace tlx {

enum FocalStat : int {
    kFocalMean = 0,
    kFocalSum = 1,
    kFocalMin = 2,
    kFocalMax = 3,
    kFocalStd = 4,
    kFocalVariance = 5,
    kFocalMedian = 6,
    kFocalRange = 7,
};

constexpr int kMedianBins = 256;

TLX_HD bool in_circle(int dx, int dy, int radius) { return dx * dx + dy * dy <= radius * radius; }

// Count, sum, extremes and Welford mean/M2 of the cells fed to add().
// NaN never becomes an extreme: a cell replaces one only when it compares beyond it.
struct FocalAccum {
    int count = 0;
    float sum = 0.0f;
    float lo = FLT_MAX;
    float hi = -FLT_MAX;
    float mean = 0.0f;
    float m2 = 0.0f;

    TLX_HD void add(float v) {
        ++count;
        sum += v;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
        const float d = v - mean;
        mean += d / static_cast<float>(count);
        m2 += d * (v - mean);
    }

    // Every statistic but the median; unknown codes give 0.
    TLX_HD float result(int stat) const {
        const float var = count >= 2 ? m2 / static_cast<float>(count - 1) : 0.0f;
        switch (stat) {
            case kFocalMean: return count > 0 ? mean : 0.0f;
            case kFocalSum: return sum;
            case kFocalMin: return lo;
            case kFocalMax: return hi;
            case kFocalStd: return sqrtf(var);
            case kFocalVariance: return var;
            case kFocalRange: return hi - lo;
            default: return 0.0f;
        }
    }
};

TLX_HD void order2(float& a, float& b) {
    const float t = fminf(a, b);
    b = fmaxf(a, b);
    a = t;
}

TLX_HD float median3(float a, float b, float c) { return fmaxf(fminf(a, b), fminf(fmaxf(a, b), c)); }

// Exact median of nine cells (row-major 3 x 3) by a min/max network: sort the
// rows, then the median of (largest row minimum, median of row medians,
// smallest row maximum).
TLX_HD float median9(float v[9]) {
    TLX_UNROLL
    for (int r = 0; r < 3; ++r) {
        float* row = v + 3 * r;
        order2(row[0], row[1]);
        order2(row[1], row[2]);
        order2(row[0], row[1]);
    }
    const float lo = fmaxf(fmaxf(v[0], v[3]), v[6]);
    const float mid = median3(v[1], v[4], v[7]);
    const float hi = fminf(fminf(v[2], v[5]), v[8]);
    return median3(lo, mid, hi);
}

// Histogram bin of v in [lo, lo + range]; NaN lands in bin 0.
TLX_HD int median_bin(float v, float lo, float range) {
    return static_cast<int>(fminf(255.0f, fmaxf(0.0f, (v - lo) / range * 256.0f)));
}

// Centre of the first bin whose running count reaches (count + 1) / 2, else 0.
TLX_HD float median_pick(const unsigned* bins, int count, float lo, float range) {
    const unsigned target = static_cast<unsigned>((count + 1) / 2);
    unsigned seen = 0;
    for (int k = 0; k < kMedianBins; ++k) {
        seen += bins[k];
        if (seen >= target) return lo + range * (static_cast<float>(k) + 0.5f) / 256.0f;
    }
    return 0.0f;
}

// Visits the window cells (dx, dy) of the given radius and shape in row order.
// With a compile-time radius each window row is unrolled; unrolling the rows
// as well quadruples the device code for the large radii and gains little.
template <typename F>
TLX_HD void visit_window(int radius, bool circle, F&& f) {
    for (int dy = -radius; dy <= radius; ++dy) {
        TLX_UNROLL
        for (int dx = -radius; dx <= radius; ++dx)
            if (!circle || in_circle(dx, dy, radius)) f(dx, dy);
    }
}

// The focal statistic of one output pixel; at(dx, dy) returns a window cell.
// Radius 1 takes the exact median of all nine cells whatever the shape; every
// other radius the 256-bin histogram median over the cells of the shape.
template <typename At>
TLX_HD float focal_value(const At& at, int radius, int stat, bool circle) {
    if (stat == kFocalMedian && radius == 1) {
        float v[9];
        TLX_UNROLL
        for (int i = 0; i < 9; ++i) v[i] = at(i % 3 - 1, i / 3 - 1);
        return median9(v);
    }
    FocalAccum acc;
    visit_window(radius, circle, [&](int dx, int dy) { acc.add(at(dx, dy)); });
    if (stat != kFocalMedian) return acc.result(stat);
    const float range = acc.hi - acc.lo;
    if (range < 1.0e-10f) return acc.lo;
    unsigned bins[kMedianBins];
    for (int k = 0; k < kMedianBins; ++k) bins[k] = 0;
    visit_window(radius, circle,
                 [&](int dx, int dy) { ++bins[median_bin(at(dx, dy), acc.lo, range)]; });
    return median_pick(bins, acc.count, acc.lo, range);
}

}  // namespace tlx
