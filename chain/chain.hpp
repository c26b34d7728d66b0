// A lazy single-raster pipeline: the source path and the recorded operations.
// Chains never change once built; builders return a new Chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "chain/chunk_queue.hpp"
#include "chain/operation.hpp"
#include "chain/results.hpp"
#include "io/raster_info.hpp"

class GDALRasterBand;

namespace tlx {

class Chain;
using ChainPtr = std::shared_ptr<Chain>;

class Chain {
public:
    Chain(std::string path, std::vector<Operation> ops = {})
        : path_(std::move(path)), ops_(std::move(ops)) {}

    const std::string& path() const { return path_; }
    const std::vector<Operation>& ops() const { return ops_; }

    ChainPtr algebra(const std::string& expression) const;
    ChainPtr clip(const std::string& geojson) const;
    ChainPtr reproject(const std::string& target_crs, double res_x, double res_y,
                       const std::string& resampling, double nodata, double te_xmin,
                       double te_ymin, double te_xmax, double te_ymax) const;
    ChainPtr focal(const std::string& stat, int radius, const std::string& shape,
                   bool clamp_border) const;
    ChainPtr terrain(const std::vector<std::string>& metrics, const std::string& unit,
                     double sun_azimuth, double sun_altitude, const std::string& method) const;
    ChainPtr texture(const std::vector<std::string>& features, int window, int levels,
                     const std::string& direction_mode, bool log_scale, float val_min,
                     float val_max) const;

    // The grid an execution writes: the source, or the first reprojection's target.
    RasterInfo output_grid() const;
    // Probes, compiles and runs the chain into the given targets (each optional).
    void execute(GDALRasterBand* band, RasterResult* result, const ChunkQueuePtr& queue,
                 bool verbose) const;
    void save_local(const std::string& path, bool verbose) const;
    std::shared_ptr<RasterResult> to_memory(bool verbose) const;
    // Starts a detached producer; the returned handle abandons the stream when
    // its last holder lets go.
    ChunkQueuePtr iter_begin(int buf_chunks) const;

private:
    ChainPtr with(Operation op) const;

    std::string path_;
    std::vector<Operation> ops_;
};

inline ChainPtr open_chain(const std::string& path) { return std::make_shared<Chain>(path); }

}  // namespace tlx
