/*
 * Tracks running producers in a process-wide list of weak queue pointers guarded by one mutex. A
 * ticket adds its queue when constructed, and removes it and signals the condition variable when
 * destroyed. stop_all_producers abandons each queue still alive, then waits until the list empties
 * or the timeout passes. After a fork, the child switches to a new, empty registry.
 */
#include "chain/producers.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace tlx {

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::weak_ptr<ChunkQueue>> live;
};

Registry* g_registry = nullptr;

// The parent's registry is left allocated rather than deleted or reused.
void forget_parent_producers() {
    // A forked child has none of its parent's producer threads.
    g_registry = new Registry();
}

Registry& registry() {
    // Never destroyed: producers may still unregister while the process exits.
    static Registry* const first = [] {
        g_registry = new Registry();
        pthread_atfork(nullptr, nullptr, &forget_parent_producers);
        return g_registry;
    }();
    (void)first;
    return *g_registry;
}

}  // namespace

ProducerTicket::ProducerTicket(const std::shared_ptr<ChunkQueue>& queue) : queue_(queue) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.push_back(queue_);
}

ProducerTicket::~ProducerTicket() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto self = queue_.lock();
    for (auto it = r.live.begin(); it != r.live.end(); ++it) {
        // When the queue has already expired, self is null and matches the first expired entry, so
        // exactly one entry still leaves the list.
        if (it->lock() == self) {
            r.live.erase(it);
            break;
        }
    }
    r.ended.notify_all();
}

std::size_t live_producer_count() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.live.size();
}

void stop_all_producers(std::chrono::milliseconds timeout) {
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (auto& weak : r.live)
        if (auto q = weak.lock()) q->abandon();
    // wait_for releases the mutex while it waits, so destructing tickets can unregister and wake
    // it. It returns early once the list is empty.
    r.ended.wait_for(lock, timeout, [&] { return r.live.empty(); });
}

}  // namespace tlx
