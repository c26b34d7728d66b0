// Test hooks of the neighbourhood unit.
#include <pybind11/pybind11.h>

#include "module/bindings.hpp"

namespace py = pybind11;

namespace tlx::bind {

void internal_neighbourhood(py::module_& t) {}

}  // namespace tlx::bind
