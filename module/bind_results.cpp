/*
 * Registers the result types: StackChain as an opaque class with no methods of its own,
 * RasterResult with read-only size, projection and pixels, and ZoneResult with read-only zonal
 * statistics plus a to_dict method. Each class releases the GIL while its C++ destructor runs.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "chain/results.hpp"
#include "module/bindings.hpp"
#include "temporal/stack_chain.hpp"

namespace py = pybind11;

namespace tlx::bind {

void stack_chain_class(py::module_& m) {
    // Only the type and its shared-pointer holder are registered, so Python can hold and pass
    // StackChain objects but not call into them.
    py::class_<StackChain, StackChainPtr>(m, "StackChain",
                                          py::release_gil_before_calling_cpp_dtor());
}

void result_classes(py::module_& m) {
    py::class_<RasterResult, std::shared_ptr<RasterResult>>(
        m, "RasterResult", py::release_gil_before_calling_cpp_dtor())
        .def_readonly("width", &RasterResult::width)
        .def_readonly("height", &RasterResult::height)
        .def_property_readonly("proj", [](const RasterResult& r) { return py::str(r.proj); })
        .def_property_readonly("data", [](const RasterResult& r) {
            // A fresh array that owns a copy of the pixels.
            py::array_t<float> view({static_cast<py::ssize_t>(r.height),
                                     static_cast<py::ssize_t>(r.width)},
                                    r.data.data());
            return view;
        });

    // ZoneResult uses pybind11's default unique_ptr holder. zone_id and count are read through
    // lambdas, so Python gets a copy of each value rather than a reference into the object.
    py::class_<ZoneResult>(m, "ZoneResult", py::release_gil_before_calling_cpp_dtor())
        .def_property_readonly("zone_id", [](const ZoneResult& z) { return z.zone_id; })
        .def_readonly("mean", &ZoneResult::mean)
        .def_readonly("min", &ZoneResult::min)
        .def_readonly("max", &ZoneResult::max)
        .def_readonly("std_dev", &ZoneResult::std_dev)
        .def_property_readonly("count", [](const ZoneResult& z) { return z.count; })
        .def_readonly("sum", &ZoneResult::sum)
        .def("to_dict", [](const ZoneResult& z) {
            // The keys match the property names, so to_dict and attribute access give the same
            // seven values.
            py::dict d;
            d["zone_id"] = z.zone_id;
            d["mean"] = z.mean;
            d["min"] = z.min;
            d["max"] = z.max;
            d["std_dev"] = z.std_dev;
            d["count"] = z.count;
            d["sum"] = z.sum;
            return d;
        });
}

}  // namespace tlx::bind
