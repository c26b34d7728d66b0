/*
 * Opens datasets read-only and closes written ones, so that errors GDAL reports while flushing and
 * closing become exceptions.
 */
#include "io/gdal_handles.hpp"

#include <cpl_error.h>

#include <stdexcept>

namespace tlx {

DatasetPtr open_dataset(const std::string& path) {
    return DatasetPtr(GDALDataset::FromHandle(GDALOpen(path.c_str(), GA_ReadOnly)));
}

void close_written(DatasetPtr& ds, const std::string& what) {
    if (!ds) return;
    // Cleared first so that only errors from this flush and close are seen.
    CPLErrorReset();
    ds->FlushCache(true);
    GDALClose(GDALDataset::ToHandle(ds.release()));
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
        throw std::runtime_error("Cannot write " + what + ": " + last_gdal_error());
}

std::string last_gdal_error() {
    const char* msg = CPLGetLastErrorMsg();
    if (msg && *msg) return msg;
    return "unknown GDAL error";
}

}  // namespace tlx
