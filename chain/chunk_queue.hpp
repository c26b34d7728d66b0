// Bounded queue of output chunks between an execution's workers (producers)
// and the Python consumer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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
    explicit ChunkQueue(std::int32_t capacity);

    // Copies rows x width values into a new chunk and queues it, waiting while
    // the queue is full. Raises ExecutionCancelled once the consumer is gone.
    void push(std::int32_t width, std::int32_t rows, const float* values, std::int32_t first_row);

    // The next chunk, or nothing at the end of the stream. After the queued
    // chunks, a failed production raises its error once.
    std::optional<Chunk> pop();

    // Production has ended; error is null on success.
    void finish(std::exception_ptr error);

    // The consumer will take nothing more: blocked producers give up.
    void abandon();

    bool abandoned() const;
    std::int32_t capacity() const { return capacity_; }

private:
    std::deque<Chunk> chunks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool abandoned_ = false;
    std::exception_ptr error_;
    std::int32_t capacity_;
};

using ChunkQueuePtr = std::shared_ptr<ChunkQueue>;

}  // namespace tlx
