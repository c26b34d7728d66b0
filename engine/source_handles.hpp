// Per-thread GDAL datasets and band handles of an execution's source.
#pragma once

#include <string>
#include <vector>

#include "io/gdal_handles.hpp"

namespace tlx {

// Paths read by the remote block reader rather than per-thread GDAL handles.
bool is_remote_path(const std::string& path);

struct SourceHandles {
    std::vector<DatasetPtr> datasets;               // one per thread
    std::vector<std::vector<GDALRasterBand*>> bands;  // [thread][band slot]
    std::vector<int> band_numbers;                  // 1-based, per band slot

    // Opens path threads times; raises open_error + path when GDAL cannot.
    SourceHandles(const std::string& path, const std::vector<int>& zero_based_bands, int threads,
                  const std::string& open_error);
};

}  // namespace tlx
