#include "io/gdal_handles.hpp"

#include <cpl_error.h>

namespace tlx {

DatasetPtr open_dataset(const std::string& path) {
    return DatasetPtr(GDALDataset::FromHandle(GDALOpen(path.c_str(), GA_ReadOnly)));
}

std::string last_gdal_error() {
    const char* msg = CPLGetLastErrorMsg();
    if (msg && *msg) return msg;
    return "unknown GDAL error";
}

}  // namespace tlx
