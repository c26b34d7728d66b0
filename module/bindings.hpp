// Registration of the module's functions and classes, in the order the module
// exposes them.
#pragma once

#include <pybind11/pybind11.h>

namespace tlx::bind {

void module_functions(pybind11::module_& m);
void chain_class(pybind11::module_& m);
void stack_chain_class(pybind11::module_& m);
void result_classes(pybind11::module_& m);
void chunk_queue_class(pybind11::module_& m);
void internal_module(pybind11::module_& m);

// Test hooks of the engine's units, each in its own internal_<unit>.cpp.
void internal_algebra(pybind11::module_& t);
void internal_reproject(pybind11::module_& t);
void internal_neighbourhood(pybind11::module_& t);

}  // namespace tlx::bind
