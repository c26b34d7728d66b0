// Test hooks of the reproject unit.
#include <pybind11/pybind11.h>

#include "module/bindings.hpp"

namespace py = pybind11;

namespace tlx::bind {

void internal_reproject(py::module_& t) {}

}  // namespace tlx::bind
