// A time-ordered stack of co-registered scenes and its recorded operations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "chain/operation.hpp"
#include "io/raster_info.hpp"

namespace tlx {

struct StackChain {
    std::vector<std::string> paths;
    std::vector<RasterInfo> infos;
    std::vector<Operation> ops;
};

using StackChainPtr = std::shared_ptr<StackChain>;

}  // namespace tlx
