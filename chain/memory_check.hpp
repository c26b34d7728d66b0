#pragma once

#include <cstdint>
#include <string>

namespace tlx {

// The refusal message of to_memory when required bytes exceed available bytes,
// empty when the raster fits (equality fits).
std::string memory_check_message(std::uint64_t required, std::uint64_t available);

// 75 % of the physical memory available now.
std::uint64_t safely_available_memory();

}  // namespace tlx
