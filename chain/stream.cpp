#include <stdexcept>
#include <thread>

#include "chain/chain.hpp"
#include "chain/producers.hpp"
#include "engine/worker_common.hpp"

namespace tlx {

ChunkQueuePtr Chain::iter_begin(int buf_chunks) const {
    if (buf_chunks < 1)
        throw std::invalid_argument("buf_chunks must be at least 1, got " +
                                    std::to_string(buf_chunks));
    auto core = std::make_shared<ChunkQueue>(buf_chunks);
    auto chain = std::make_shared<Chain>(*this);
    // Registered before the thread starts, so an exit right away still stops it.
    auto ticket = std::make_shared<ProducerTicket>(core);
    std::thread([core, chain, ticket] {
        QuietGdalErrors quiet;
        std::exception_ptr error;
        try {
            chain->execute(nullptr, nullptr, core, false);
        } catch (const ExecutionCancelled&) {
        } catch (...) {
            error = std::current_exception();
        }
        core->finish(error);
    }).detach();
    // The consumer's handle shares the queue; when its last holder lets go the
    // stream is abandoned, so a producer blocked on a full queue stops.
    return ChunkQueuePtr(core.get(), [core](ChunkQueue* q) { q->abandon(); });
}

}  // namespace tlx
