// Software texture sampling with the rules of CUDA texture objects over a 2-D
// float array with unnormalised coordinates and clamp addressing:
//   point:  texel (floor(x), floor(y));
//   linear: the four texels around (x - 0.5, y - 0.5), weighted by the
//           fractional parts of that position.
// Texel indices are clamped to the array; NaN coordinates clamp to texel 0.
#pragma once

#include <cmath>

#include "device/hd.hpp"

namespace tlx::dev {

enum class Filter { Point = 0, Linear = 1 };

struct CpuTexture {
    const float* data = nullptr;  // row-major, pitch == width
    int width = 0;
    int height = 0;
    Filter filter = Filter::Point;
};

TLX_HD int clamp_texel_index(float f, int n) {
    // Compare in float space first so huge or NaN coordinates never reach an
    // undefined float-to-int conversion.
    if (!(f > 0.0f)) return 0;
    if (f >= static_cast<float>(n - 1)) return n - 1;
    return static_cast<int>(f);
}

TLX_HD float texel(const CpuTexture& t, float fx, float fy) {
    return t.data[static_cast<long>(clamp_texel_index(fy, t.height)) * t.width +
                  clamp_texel_index(fx, t.width)];
}

TLX_HD float sample_texture(const CpuTexture& t, float x, float y) {
    if (t.filter == Filter::Point) return texel(t, floorf(x), floorf(y));
    const float xb = x - 0.5f;
    const float yb = y - 0.5f;
    const float x0 = floorf(xb);
    const float y0 = floorf(yb);
    const float a = xb - x0;
    const float b = yb - y0;
    const float t00 = texel(t, x0, y0);
    const float t10 = texel(t, x0 + 1.0f, y0);
    const float t01 = texel(t, x0, y0 + 1.0f);
    const float t11 = texel(t, x0 + 1.0f, y0 + 1.0f);
    return (1.0f - a) * (1.0f - b) * t00 + a * (1.0f - b) * t10 + (1.0f - a) * b * t01 +
           a * b * t11;
}

}  // namespace tlx::dev
