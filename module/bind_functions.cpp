/*
 * Registers the module-level functions. open returns a Chain for a path through open_chain.
 * device_info copies the fields of dev::device_info() into a dict and names the backend with
 * dev::backend_name.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "chain/chain.hpp"
#include "device/device.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace tlx::bind {

void module_functions(py::module_& m) {
    m.def("open", &open_chain, py::arg("path"), "Open a GeoTIFF and return a lazy Chain.");
    m.def(
        "device_info",
        [] {
            // The report is taken afresh on each call.
            const dev::DeviceInfo info = dev::device_info();
            py::dict d;
            d["backend"] = dev::backend_name(info.backend);
            d["requested"] = info.requested;
            d["device"] = info.name;
            d["free_memory"] = info.free_bytes;
            d["total_memory"] = info.total_bytes;
            d["error"] = info.error;
            return d;
        },
        "Report the compute backend in use: {backend, requested, device, free_memory, "
        "total_memory, error}.");
}

}  // namespace tlx::bind
