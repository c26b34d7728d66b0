/*
 * Creates the one tiled, compressed Float32 GeoTIFF layout, and uploads a chain's in-memory result
 * by writing it to a local temporary GeoTIFF and then copying that file to the destination path.
 * Scope guards free the creation options and delete the temporary file on every exit, exceptions
 * included. The dataset is fully closed before the copy starts.
 */
#include "io/output_writer.hpp"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include <stdexcept>

namespace tlx {

namespace {

// Owns a GDAL string list and destroys it when the scope ends, so throwing after the options are
// built leaks nothing.
struct OptionList {
    char** list = nullptr;
    ~OptionList() { CSLDestroy(list); }
};

// Removes a temporary file when the scope ends, however it ends.
struct TempFile {
    std::string path;
    ~TempFile() { VSIUnlink(path.c_str()); }
};

}  // namespace

DatasetPtr create_output(const std::string& path, const RasterInfo& grid) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!driver) throw std::runtime_error("Cannot create output: GDAL has no GTiff driver");
    OptionList options;
    options.list = CSLSetNameValue(options.list, "TILED", "YES");
    options.list = CSLSetNameValue(options.list, "BLOCKXSIZE", "512");
    options.list = CSLSetNameValue(options.list, "BLOCKYSIZE", "512");
    options.list = CSLSetNameValue(options.list, "COMPRESS", "DEFLATE");
    options.list = CSLSetNameValue(options.list, "PREDICTOR", "3");
    options.list = CSLSetNameValue(options.list, "BIGTIFF", "YES");
    // Compress blocks on all cores; changes nothing in the file.
    options.list = CSLSetNameValue(options.list, "NUM_THREADS", "ALL_CPUS");
    DatasetPtr ds(driver->Create(path.c_str(), grid.width, grid.height, 1, GDT_Float32,
                                 options.list));
    if (!ds) throw std::runtime_error("Cannot create output: " + path);
    // SetGeoTransform takes a plain double array, so the six coefficients are copied out of the
    // grid.
    double gt[6];
    for (int i = 0; i < 6; ++i) gt[i] = grid.geotransform[i];
    ds->SetGeoTransform(gt);
    if (!grid.wkt.empty()) ds->SetProjection(grid.wkt.c_str());
    return ds;
}

void write_s3(const Chain& chain, const std::string& s3_path, bool verbose) {
    std::shared_ptr<RasterResult> result = chain.to_memory(verbose);
    if (!result || result->data.empty())
        throw std::runtime_error("write_s3: empty result \xE2\x80\x94 nothing to upload.");
    TempFile temp{std::string(CPLGenerateTempFilename("tellurix")) + ".tif"};
    {
        DatasetPtr ds = create_output(temp.path, result->grid);
        CPLErrorReset();
        CPLErr err = ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, result->width, result->height,
                                                    result->data.data(), result->width,
                                                    result->height, GDT_Float32, 0, 0, nullptr);
        if (err != CE_None)
            throw std::runtime_error("write_s3: cannot write " + temp.path + ": " +
                                     last_gdal_error());
        close_written(ds, temp.path);
    }
    // CPLCopyFile returns zero on success; any other value is reported as a failed upload.
    if (CPLCopyFile(s3_path.c_str(), temp.path.c_str()) != 0)
        throw std::runtime_error(
            "S3 upload failed. Ensure the path starts with /vsis3/ and AWS credentials are valid.");
}

}  // namespace tlx
