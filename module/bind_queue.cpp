#include <pybind11/pybind11.h>

#include "chain/chunk_queue.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace tlx::bind {

void chunk_queue_class(py::module_& m) {
    py::class_<ChunkQueue, ChunkQueuePtr>(m, "ChunkQueue", py::release_gil_before_calling_cpp_dtor());
}

}  // namespace tlx::bind
