// Module entry: the interpreter version check, then a multi-phase module
// definition whose execution step registers GDAL and the bound surface.
#include <Python.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <string>

#include <gdal.h>

#include "chain/producers.hpp"
#include "engine/settings.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

// Compares the first three characters and requires that a non-digit follows. So "3.9.7" passes,
// while "3.10.0" and a hypothetical "3.90" both fail.
bool interpreter_is_39(const char* version) {
    return std::strncmp(version, "3.9", 3) == 0 &&
           !std::isdigit(static_cast<unsigned char>(version[3]));
}

int exec_module(PyObject* module) {
    try {
        GDALAllRegister();
        // host_budget is called before any binding is registered, and its result is not used here.
        tlx::host_budget();
        auto m = py::reinterpret_borrow<py::module_>(module);
        // Registration follows the order declared in bindings.hpp.
        tlx::bind::module_functions(m);
        tlx::bind::chain_class(m);
        tlx::bind::stack_chain_class(m);
        tlx::bind::result_classes(m);
        tlx::bind::chunk_queue_class(m);
        tlx::bind::internal_module(m);
        m.attr("__version__") = TLX_VERSION;
        // At interpreter exit, stop streams nobody will read any more.
        py::module_::import("atexit").attr("register")(py::cpp_function([] {
            // Releases the GIL for the wait of up to 30 seconds, so other threads can take it
            // while producers stop.
            py::gil_scoped_release unlocked;
            tlx::stop_all_producers(std::chrono::seconds(30));
        }));
        return 0;
    } catch (py::error_already_set&) {
        PyErr_SetString(PyExc_ImportError, "initialization failed");
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_ImportError, "initialization failed");
    }
    // A result of -1 from the exec slot, with an error set, makes the import fail.
    return -1;
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

// m_size 0 means the module keeps no per-module state. Multi-phase init leaves registration to the
// exec slot.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "tellurix",
    "Chunked raster processing with CUDA kernels and a CPU backend.",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" PyMODINIT_FUNC PyInit_tellurix() {
    const char* running = Py_GetVersion();
    // The check runs before PyModuleDef_Init, so on a mismatch no exec slot runs and nothing is
    // registered. The message names the version built against and the running version.
    if (!interpreter_is_39(running)) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, but the "
                     "interpreter version is incompatible: %s.",
                     PY_VERSION, running);
        return nullptr;
    }
    return PyModuleDef_Init(&g_module_def);
}
