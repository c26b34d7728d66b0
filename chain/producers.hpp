// Book-keeping of the detached producer threads of streamed executions, so
// that the interpreter's exit can stop them instead of leaving them blocked.
#pragma once

#include <chrono>
#include <memory>

#include "chain/chunk_queue.hpp"

namespace tlx {

// Registers a running producer for queue; unregisters when destroyed.
class ProducerTicket {
public:
    explicit ProducerTicket(const std::shared_ptr<ChunkQueue>& queue);
    ~ProducerTicket();
    ProducerTicket(const ProducerTicket&) = delete;
    ProducerTicket& operator=(const ProducerTicket&) = delete;

private:
    std::weak_ptr<ChunkQueue> queue_;
};

// Producers still running.
std::size_t live_producer_count();

// Abandons every live stream and waits up to timeout for their producers to end.
void stop_all_producers(std::chrono::milliseconds timeout);

}  // namespace tlx
