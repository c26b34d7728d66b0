// Name-to-code tables of the operation builders.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tlx {

// Focal statistic codes, in code order.
inline constexpr std::array<const char*, 8> kFocalStats = {
    "mean", "sum", "min", "max", "std", "variance", "median", "range"};
inline constexpr std::array<const char*, 2> kFocalShapes = {"square", "circle"};

// Terrain metrics; the bit of entry i is 1 << i.
inline constexpr std::array<const char*, 9> kTerrainMetrics = {
    "slope", "aspect", "hillshade", "tri", "tpi", "roughness", "prof_curv", "plan_curv",
    "total_curv"};

// GLCM features in table order (also the default feature list).
inline constexpr std::array<const char*, 18> kGlcmFeatures = {
    "asm",          "contrast",        "correlation",     "variance",      "homogeneity",
    "sum_average",  "sum_variance",    "sum_entropy",     "entropy",       "diff_variance",
    "diff_entropy", "dissimilarity",   "autocorrelation", "max_probability", "cluster_shade",
    "cluster_prominence", "imc1", "imc2"};

// Index of name in table, matched exactly and case-sensitively.
template <std::size_t N>
std::optional<std::int32_t> lookup_name(const std::array<const char*, N>& table,
                                        const std::string& name) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == table[i]) return static_cast<std::int32_t>(i);
    return std::nullopt;
}

}  // namespace tlx
