/*
 * Exposes the chunk queue to Python as a class with one method, next, which pops a chunk and
 * returns it as a dict whose data entry is a 2-D float32 array (height, width) sharing the chunk's
 * pixels. The GIL is released while the C++ destructor runs, so other Python threads can go on
 * meanwhile.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "chain/chunk_queue.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace tlx::bind {

void chunk_queue_class(py::module_& m) {
    py::class_<ChunkQueue, ChunkQueuePtr>(m, "ChunkQueue", py::release_gil_before_calling_cpp_dtor())
        .def(
            "next",
            [](ChunkQueue& q) -> py::object {
                // An empty optional from pop is the end of the stream and maps to None.
                std::optional<Chunk> chunk = q.pop();
                if (!chunk) return py::none();
                // The array takes over the chunk's pixels through a capsule.
                auto pixels = std::make_unique<std::vector<float>>(std::move(chunk->data));
                // The capsule is built while the unique_ptr still owns the vector, so if the
                // capsule cannot be made the vector is still freed. Only after that does ownership
                // pass to the capsule, whose destructor deletes the vector once the array is
                // collected.
                py::capsule owner(pixels.get(),
                                  [](void* p) { delete static_cast<std::vector<float>*>(p); });
                std::vector<float>* raw = pixels.release();
                py::array_t<float> data({static_cast<py::ssize_t>(chunk->height),
                                         static_cast<py::ssize_t>(chunk->width)},
                                        raw->data(), owner);
                py::dict d;
                d["y_offset"] = chunk->y_offset;
                d["width"] = chunk->width;
                d["height"] = chunk->height;
                d["data"] = data;
                return std::move(d);
            },
            "Return the next chunk dict {y_offset, width, height, data} or None at EOF.");
}

}  // namespace tlx::bind
