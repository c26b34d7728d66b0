/*
 * Opens one GDAL dataset per worker thread and resolves every requested band in each. Zero-based
 * band indices are converted to GDAL's one-based numbers once for all threads.
 */
#include "engine/source_handles.hpp"

#include <stdexcept>

namespace tlx {

bool is_remote_path(const std::string& path) {
    return path.rfind("s3://", 0) == 0 || path.rfind("/vsis3/", 0) == 0;
}

SourceHandles::SourceHandles(const std::string& path, const std::vector<int>& zero_based_bands,
                             int threads, const std::string& open_error) {
    for (int b : zero_based_bands) band_numbers.push_back(b + 1);
    for (int t = 0; t < threads; ++t) {
        DatasetPtr ds = open_dataset(path);
        if (!ds) throw std::runtime_error(open_error + path);
        std::vector<GDALRasterBand*> handles;
        for (int number : band_numbers) {
            GDALRasterBand* band = ds->GetRasterBand(number);
            // A band missing from the file stops construction with an error naming the requested
            // number, the path and the file's band count.
            if (!band)
                throw std::runtime_error("Band " + std::to_string(number) + " is not in " + path +
                                         " (" + std::to_string(ds->GetRasterCount()) + " bands)");
            handles.push_back(band);
        }
        bands.push_back(std::move(handles));
        datasets.push_back(std::move(ds));
    }
}

}  // namespace tlx
