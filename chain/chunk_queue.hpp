// Bounded queue of output chunks between an execution's workers (producers)
// and the Python consumer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace tlx {

struct Chunk {
    std::vector<float> data;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t y_offset = 0;
};

class ChunkQueue {
public:
    explicit ChunkQueue(std::int32_t capacity) : capacity_(capacity) {}

private:
    std::deque<Chunk> chunks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::int32_t capacity_;
};

using ChunkQueuePtr = std::shared_ptr<ChunkQueue>;

}  // namespace tlx
