// Process-wide execution settings fixed when the module loads.
#pragma once

#include <cstdint>

namespace tlx {

// max(1, min(omp_get_max_threads(), 11)).
int worker_thread_cap();

// 0.55 x the available physical memory, computed once (the first call that
// finds it unset) and never recomputed.
std::uint64_t host_budget();

// Available physical memory in bytes, measured now.
std::uint64_t available_physical_memory();

}  // namespace tlx
