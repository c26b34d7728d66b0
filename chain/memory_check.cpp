/*
 * Decides whether a raster fits in memory. The check returns a refusal message naming both sizes,
 * and the estimate is three quarters of the physical pages free right now.
 */
#include "chain/memory_check.hpp"

#include <unistd.h>

namespace tlx {

std::string memory_check_message(std::uint64_t required, std::uint64_t available) {
    if (required <= available) return {};
    // Sizes are truncated to whole megabytes, so 1,600,000 bytes required against 1,048,576
    // available reads "1 MB but only 1 MB".
    return "MemoryError: raster requires " + std::to_string(required / 1048576) +
           " MB but only " + std::to_string(available / 1048576) +
           " MB is safely available. Use iter_begin() to stream chunks instead.";
}

std::uint64_t safely_available_memory() {
    return static_cast<std::uint64_t>(static_cast<double>(sysconf(_SC_AVPHYS_PAGES)) *
                                      static_cast<double>(sysconf(_SC_PAGESIZE)) * 0.75);
}

}  // namespace tlx
