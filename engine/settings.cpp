/*
 * Holds two process-wide settings: a worker thread cap fixed at static initialisation, and a host
 * memory budget computed lazily once and then kept for the life of the process.
 */
#include "engine/settings.hpp"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace tlx {

namespace {

const int g_thread_cap = std::max(1, std::min(omp_get_max_threads(), 11));
std::atomic<std::uint64_t> g_host_budget{0};

}  // namespace

int worker_thread_cap() { return g_thread_cap; }

std::uint64_t available_physical_memory() {
    return static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES)) *
           static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t host_budget() {
    std::uint64_t v = g_host_budget.load(std::memory_order_acquire);
    // A racing first call may also compute the budget, but compare_exchange stores only the first
    // result, and every caller then reads that stored value.
    if (v == 0) {
        const auto computed = static_cast<std::uint64_t>(
            0.55 * static_cast<double>(sysconf(_SC_AVPHYS_PAGES)) *
            static_cast<double>(sysconf(_SC_PAGESIZE)));
        std::uint64_t expected = 0;
        g_host_budget.compare_exchange_strong(expected, computed, std::memory_order_acq_rel);
        v = g_host_budget.load(std::memory_order_acquire);
    }
    return v;
}

}  // namespace tlx
