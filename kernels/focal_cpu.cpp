// CPU focal statistics. Window sums slide along rows in double precision (values
// shifted by one chunk-wide constant to keep the squares small); extremes use
// the van Herk / Gil-Werman block pass; a square window first folds its rows
// column-wise, a circle adds one row span per window row. Medians bin the
// window with the device's histogram rule; sums over windows holding NaN or
// infinities take the device's per-pixel definition.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernels/flush_denormals.hpp"
#include "kernels/focal.hpp"

namespace tlx::cpu {

namespace {

// Extremes never pick NaN and never pass the largest float, as in FocalAccum.
inline float low_key(float v) { return v < FLT_MAX ? v : FLT_MAX; }
inline float high_key(float v) { return v > -FLT_MAX ? v : -FLT_MAX; }

// out[x] += sum of src[x .. x + 2 hw] for x in [0, n).
template <typename T>
void add_window_sums(const T* src, int n, int hw, T* out) {
    T run = 0;
    for (int i = 0; i <= 2 * hw; ++i) run += src[i];
    for (int x = 0;; ++x) {
        out[x] += run;
        if (x + 1 == n) break;
        run += src[x + 2 * hw + 1] - src[x];
    }
}

struct Lower {
    float operator()(float a, float b) const { return std::min(a, b); }
};
struct Upper {
    float operator()(float a, float b) const { return std::max(a, b); }
};

// out[x] = pick(out[x], pick of src[x .. x + 2 hw]) for x in [0, n). Within
// blocks of 2 hw + 1 cells, g runs forwards and h backwards; a window spans at
// most two blocks and is the pick of h at its start and g at its end.
template <typename Pick>
void fold_window_extreme(const float* src, int n, int hw, float* out, float* g, float* h,
                         Pick pick) {
    const int k = 2 * hw + 1, len = n + 2 * hw;
    for (int b = 0; b < len; b += k) {
        const int e = std::min(b + k, len);
        g[b] = src[b];
        for (int i = b + 1; i < e; ++i) g[i] = pick(g[i - 1], src[i]);
        h[e - 1] = src[e - 1];
        for (int i = e - 2; i >= b; --i) h[i] = pick(h[i + 1], src[i]);
    }
    for (int x = 0; x < n; ++x) out[x] = pick(out[x], pick(h[x], g[x + k - 1]));
}

enum class Path { Sums, Extremes, Median, PerPixel, Zero };

Path path_of(int stat) {
    switch (stat) {
        case kFocalMean: case kFocalSum: case kFocalStd: case kFocalVariance: return Path::Sums;
        case kFocalMin: case kFocalMax: case kFocalRange: return Path::Extremes;
        case kFocalMedian: return Path::Median;
        default: return Path::Zero;
    }
}

struct Focal {
    const float* input;
    int in_width, in_rows, out_width, radius, stat;
    bool circle;
    double shift;                 // subtracted before summing
    int count;                    // cells per window
    std::vector<int> half_width;  // per window row dy + radius

    const float* row(int r) const {
        return input + static_cast<std::size_t>(clamp_index(r, in_rows - 1)) * in_width;
    }
    float cell(int x, int y, int dx, int dy) const {
        return row(y + radius + dy)[clamp_index(x + dx, in_width - 1)];
    }
    float pixel(int x, int y) const {
        return focal_value([&](int dx, int dy) { return cell(x, y, dx, dy); }, radius, stat,
                           circle);
    }
};

// One thread's working rows; columns are input columns, padded rows span
// out_width + 2 x radius.
struct Scratch {
    std::vector<double> t1, t2, s1, s2, p1, p2, a1, a2;
    std::vector<int> tn, sn, pn, an;
    std::vector<float> lo, hi, plo, phi, acc_lo, acc_hi, g, h;
    std::vector<float> window;  // the 2 radius + 1 padded window rows
    unsigned bins[kMedianBins];
    int last_y = -2;

    Scratch(const Focal& f, Path path) {
        const std::size_t in = f.in_width, out = f.out_width, pad = out + 2 * f.radius;
        if (path == Path::Sums) {
            for (auto* v : {&t1, &t2, &s1, &s2}) v->resize(in);
            for (auto* v : {&p1, &p2}) v->resize(pad);
            for (auto* v : {&a1, &a2}) v->resize(out);
            for (auto* v : {&tn, &sn}) v->resize(in);
            pn.resize(pad);
            an.resize(out);
        } else if (path == Path::Extremes || path == Path::Median) {
            for (auto* v : {&lo, &hi}) v->resize(in);
            for (auto* v : {&plo, &phi, &g, &h}) v->resize(pad);
            for (auto* v : {&acc_lo, &acc_hi}) v->resize(out);
            if (path == Path::Median) window.resize((2 * f.radius + 1) * pad);
        }
    }
};

template <typename T>
void pad_row(const Focal& f, const T* src, T* dst) {
    const int n = f.out_width + 2 * f.radius;
    for (int i = 0; i < n; ++i) dst[i] = src[clamp_index(i - f.radius, f.in_width - 1)];
}

// Shifted value, its square and the non-finite flag of every cell of a row.
void row_terms(const Focal& f, const float* row, Scratch& s) {
    for (int c = 0; c < f.in_width; ++c) {
        const bool finite = std::isfinite(row[c]);
        const double v = finite ? row[c] - f.shift : 0.0;
        s.t1[c] = v;
        s.t2[c] = v * v;
        s.tn[c] = finite ? 0 : 1;
    }
}

// Adds the window sums of half-width hw over the column terms (v1, v2, vn).
void slide_sums(const Focal& f, const double* v1, const double* v2, const int* vn, int hw,
                Scratch& s, double* a1, double* a2, int* an) {
    pad_row(f, v1, s.p1.data());
    pad_row(f, v2, s.p2.data());
    pad_row(f, vn, s.pn.data());
    const int off = f.radius - hw;
    add_window_sums(s.p1.data() + off, f.out_width, hw, a1);
    add_window_sums(s.p2.data() + off, f.out_width, hw, a2);
    add_window_sums(s.pn.data() + off, f.out_width, hw, an);
}

void sums_row(const Focal& f, int y, Scratch& s, float* out) {
    const int n = f.out_width, r = f.radius;
    std::vector<double>&a1 = s.a1, &a2 = s.a2;
    std::vector<int>& an = s.an;
    std::fill(a1.begin(), a1.end(), 0.0);
    std::fill(a2.begin(), a2.end(), 0.0);
    std::fill(an.begin(), an.end(), 0);
    if (!f.circle) {
        // Column sums over the 2r + 1 window rows, carried from the previous row.
        auto apply = [&](int row, int sign) {
            row_terms(f, f.row(row), s);
            for (int c = 0; c < f.in_width; ++c) {
                s.s1[c] += sign * s.t1[c];
                s.s2[c] += sign * s.t2[c];
                s.sn[c] += sign * s.tn[c];
            }
        };
        if (s.last_y == y - 1) {
            apply(y - 1, -1);
            apply(y + 2 * r, +1);
        } else {
            std::fill(s.s1.begin(), s.s1.end(), 0.0);
            std::fill(s.s2.begin(), s.s2.end(), 0.0);
            std::fill(s.sn.begin(), s.sn.end(), 0);
            for (int k = 0; k <= 2 * r; ++k) apply(y + k, +1);
        }
        s.last_y = y;
        slide_sums(f, s.s1.data(), s.s2.data(), s.sn.data(), r, s, a1.data(), a2.data(),
                   an.data());
    } else {
        for (int dy = -r; dy <= r; ++dy) {
            row_terms(f, f.row(y + r + dy), s);
            slide_sums(f, s.t1.data(), s.t2.data(), s.tn.data(), f.half_width[dy + r], s,
                       a1.data(), a2.data(), an.data());
        }
    }
    const double cnt = f.count;
    for (int x = 0; x < n; ++x) {
        if (an[x] > 0) {
            out[x] = f.pixel(x, y);
            continue;
        }
        const double var =
            f.count >= 2 ? std::max(0.0, a2[x] - a1[x] * a1[x] / cnt) / (cnt - 1.0) : 0.0;
        switch (f.stat) {
            case kFocalMean: out[x] = static_cast<float>(f.shift + a1[x] / cnt); break;
            case kFocalSum: out[x] = static_cast<float>(f.shift * cnt + a1[x]); break;
            case kFocalStd: out[x] = static_cast<float>(std::sqrt(var)); break;
            default: out[x] = static_cast<float>(var); break;
        }
    }
}

// Window minimum and maximum of every pixel of row y into acc_lo and acc_hi.
void window_extremes(const Focal& f, int y, Scratch& s) {
    const int n = f.out_width, r = f.radius;
    std::fill(s.acc_lo.begin(), s.acc_lo.end(), FLT_MAX);
    std::fill(s.acc_hi.begin(), s.acc_hi.end(), -FLT_MAX);
    auto fold = [&](int hw) {
        pad_row(f, s.lo.data(), s.plo.data());
        pad_row(f, s.hi.data(), s.phi.data());
        const int off = r - hw;
        fold_window_extreme(s.plo.data() + off, n, hw, s.acc_lo.data(), s.g.data(), s.h.data(),
                            Lower{});
        fold_window_extreme(s.phi.data() + off, n, hw, s.acc_hi.data(), s.g.data(), s.h.data(),
                            Upper{});
    };
    if (!f.circle) {
        std::fill(s.lo.begin(), s.lo.end(), FLT_MAX);
        std::fill(s.hi.begin(), s.hi.end(), -FLT_MAX);
        for (int k = 0; k <= 2 * r; ++k) {
            const float* row = f.row(y + k);
            for (int c = 0; c < f.in_width; ++c) {
                s.lo[c] = std::min(s.lo[c], low_key(row[c]));
                s.hi[c] = std::max(s.hi[c], high_key(row[c]));
            }
        }
        fold(r);
    } else {
        for (int dy = -r; dy <= r; ++dy) {
            const float* row = f.row(y + r + dy);
            for (int c = 0; c < f.in_width; ++c) {
                s.lo[c] = low_key(row[c]);
                s.hi[c] = high_key(row[c]);
            }
            fold(f.half_width[dy + r]);
        }
    }
}

void extremes_row(const Focal& f, int y, Scratch& s, float* out) {
    window_extremes(f, y, s);
    for (int x = 0; x < f.out_width; ++x) {
        const float lo = s.acc_lo[x], hi = s.acc_hi[x];
        out[x] = f.stat == kFocalMin ? lo : f.stat == kFocalMax ? hi : hi - lo;
    }
}

// The histogram median of every pixel of row y, as focal_value defines it.
void median_row(const Focal& f, int y, Scratch& s, float* out) {
    window_extremes(f, y, s);
    const int r = f.radius, pad = f.out_width + 2 * r;
    for (int k = 0; k <= 2 * r; ++k) pad_row(f, f.row(y + k), s.window.data() + k * pad);
    for (int x = 0; x < f.out_width; ++x) {
        const float lo = s.acc_lo[x], range = s.acc_hi[x] - lo;
        if (range < 1.0e-10f) {
            out[x] = lo;
            continue;
        }
        std::fill(s.bins, s.bins + kMedianBins, 0u);
        for (int k = 0; k <= 2 * r; ++k) {
            const int hw = f.half_width[k];
            const float* cells = s.window.data() + k * pad + x + r;
            for (int dx = -hw; dx <= hw; ++dx) ++s.bins[median_bin(cells[dx], lo, range)];
        }
        out[x] = median_pick(s.bins, f.count, lo, range);
    }
}

}  // namespace

void launch_focal_kernel(const float* input, float* output, int in_width, int in_rows,
                         int out_width, int out_rows, int radius, int stat, int circle,
                         dev::Stream&) {
    if (out_width <= 0 || out_rows <= 0 || in_width <= 0 || in_rows <= 0) return;
    Focal f{input, in_width, in_rows, out_width, radius, stat, circle != 0, 0.0, 0, {}};
    for (int dy = -radius; dy <= radius; ++dy) {
        int hw = radius;
        if (f.circle)
            for (hw = 0; in_circle(hw + 1, dy, radius);) ++hw;
        f.half_width.push_back(hw);
        f.count += 2 * hw + 1;
    }
    const std::size_t cells = static_cast<std::size_t>(in_width) * in_rows;
    const float* first = std::find_if(input, input + cells, [](float v) { return std::isfinite(v); });
    if (first != input + cells) f.shift = *first;

    // A negative radius has an empty window, which only the per-pixel path handles.
    const Path path =
        (radius < 0 || (radius == 1 && stat == kFocalMedian)) ? Path::PerPixel : path_of(stat);
#pragma omp parallel if (!omp_in_parallel())
    {
        FlushDenormals ftz;
        Scratch s(f, path);
#pragma omp for schedule(static)
        for (int y = 0; y < out_rows; ++y) {
            float* out = output + static_cast<std::size_t>(y) * out_width;
            switch (path) {
                case Path::Sums: sums_row(f, y, s, out); break;
                case Path::Extremes: extremes_row(f, y, s, out); break;
                case Path::Median: median_row(f, y, s, out); break;
                case Path::PerPixel:
                    for (int x = 0; x < out_width; ++x) out[x] = f.pixel(x, y);
                    break;
                case Path::Zero: std::fill(out, out + out_width, 0.0f); break;
            }
        }
    }
}

}  // namespace tlx::cpu
