// Owning handles for GDAL and OGR objects.
#pragma once

#include <memory>
#include <string>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

namespace tlx {

struct DatasetCloser {
    void operator()(GDALDataset* ds) const noexcept {
        if (ds) GDALClose(GDALDataset::ToHandle(ds));
    }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

struct GeometryDeleter {
    void operator()(OGRGeometry* g) const noexcept { OGRGeometryFactory::destroyGeometry(g); }
};
using GeometryPtr = std::unique_ptr<OGRGeometry, GeometryDeleter>;

struct TransformDeleter {
    void operator()(OGRCoordinateTransformation* t) const noexcept {
        OGRCoordinateTransformation::DestroyCT(t);
    }
};
using TransformPtr = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// Opens a dataset read-only; null when GDAL cannot open it.
DatasetPtr open_dataset(const std::string& path);

// Flushes and closes a dataset written to, raising a clear error naming what
// when GDAL reports a failure (a full disk, a failed compression).
void close_written(DatasetPtr& ds, const std::string& what);

// GDAL's last error message, or a generic text when GDAL recorded none.
std::string last_gdal_error();

}  // namespace tlx
