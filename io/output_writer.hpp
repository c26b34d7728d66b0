// The one GeoTIFF layout tellurix writes, and the upload of such a file.
#pragma once

#include <string>

#include "chain/chain.hpp"
#include "io/gdal_handles.hpp"
#include "io/raster_info.hpp"

namespace tlx {

// A new single-band Float32 GeoTIFF of the grid's size and georeferencing:
// 512 x 512 tiles, DEFLATE with the floating-point predictor, BigTIFF.
// Raises "Cannot create output: " + path.
DatasetPtr create_output(const std::string& path, const RasterInfo& grid);

// Renders the chain in memory, writes it to a temporary GeoTIFF and copies that
// to s3_path through GDAL's virtual file systems.
void write_s3(const Chain& chain, const std::string& s3_path, bool verbose);

}  // namespace tlx
