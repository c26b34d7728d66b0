/*
 * Opens a raster with GDAL and fills a RasterInfo with its size, band count, georeferencing,
 * first-band type, block layout, interleave, compression and predictor. Defaults are substituted
 * where GDAL reports nothing.
 */
#include <cstring>
#include <stdexcept>

#include "io/gdal_handles.hpp"
#include "io/raster_info.hpp"

namespace tlx {

RasterInfo probe_raster(const std::string& path) {
    GDALAllRegister();
    DatasetPtr ds = open_dataset(path);
    if (!ds) throw std::runtime_error("Cannot open: " + path);

    RasterInfo info;
    info.width = ds->GetRasterXSize();
    info.height = ds->GetRasterYSize();
    info.band_count = ds->GetRasterCount();
    double gt[6];
    ds->GetGeoTransform(gt);  // on failure GDAL leaves its (0, 1, 0, 0, 0, 1) fallback
    for (int i = 0; i < 6; ++i) info.geotransform[i] = gt[i];
    const char* wkt = ds->GetProjectionRef();
    info.wkt = wkt ? wkt : "";

    if (info.band_count < 1) throw std::runtime_error("Raster has no bands: " + path);
    GDALRasterBand* band = ds->GetRasterBand(1);
    info.data_type = static_cast<int>(band->GetRasterDataType());
    int bw = 512, bh = 512;
    band->GetBlockSize(&bw, &bh);
    info.block_width = bw;
    info.block_height = bh;
    // Only a block as wide as the raster counts as a strip, and only then is the block height kept
    // as rows per strip. For example, a 1000-wide raster with 1000 x 8 blocks has 8 rows per
    // strip.
    info.tiled = bw != info.width;
    if (!info.tiled) info.rows_per_strip = bh;

    const char* interleave = ds->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
    info.interleave = interleave ? interleave : "BAND";
    const char* compression = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
    info.compression = compression ? compression : "NONE";

    // The list is read as NAME=VALUE entries up to its null terminator; predictor stays 1 when no
    // entry is found.
    if (char** md = ds->GetMetadata("IMAGE_STRUCTURE")) {
        for (char** item = md; *item; ++item) {
            if (std::strncmp(*item, "PREDICTOR=", 10) == 0) info.predictor = std::stoi(*item + 10);
        }
    }
    return info;
}

}  // namespace tlx
