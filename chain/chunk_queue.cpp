/*
 * Bounded producer/consumer queue guarded by one mutex and one condition variable, which every
 * state change notifies. push blocks while capacity_ chunks are queued. pop blocks until a chunk
 * or finish arrives. finish marks the end and stores any error, and abandon drops queued chunks
 * and releases blocked producers.
 */
#include "chain/chunk_queue.hpp"

#include <algorithm>
#include <utility>

#include "engine/worker_common.hpp"

namespace tlx {

ChunkQueue::ChunkQueue(std::int32_t capacity) : capacity_(capacity) {}

void ChunkQueue::push(std::int32_t width, std::int32_t rows, const float* values,
                      std::int32_t first_row) {
    Chunk chunk;
    // The copy is made before locking, so the lock is never held during it.
    chunk.data.assign(values, values + static_cast<std::size_t>(width) * rows);
    chunk.width = width;
    chunk.height = rows;
    chunk.y_offset = first_row;
    std::unique_lock<std::mutex> lock(mutex_);
    // done_ also wakes a producer, so a push after finish still queues its chunk.
    changed_.wait(lock, [&] {
        return abandoned_ || done_ || static_cast<std::int32_t>(chunks_.size()) < capacity_;
    });
    // After abandon, the chunk is discarded and the producer unwinds.
    if (abandoned_) throw ExecutionCancelled();
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
}

std::optional<Chunk> ChunkQueue::pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !chunks_.empty() || done_; });
    // Queued chunks are drained before a stored error surfaces.
    if (chunks_.empty()) {
        if (error_) {
            // Exchanging clears the error, so later pops return nothing instead of rethrowing.
            std::exception_ptr e = std::exchange(error_, nullptr);
            std::rethrow_exception(e);
        }
        return std::nullopt;
    }
    Chunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    // Waking here lets a producer waiting on a full queue take the freed slot.
    changed_.notify_all();
    return chunk;
}

void ChunkQueue::finish(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    error_ = error;
    changed_.notify_all();
}

void ChunkQueue::abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    chunks_.clear();
    changed_.notify_all();
}

bool ChunkQueue::abandoned() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return abandoned_;
}

}  // namespace tlx
