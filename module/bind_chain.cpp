/*
 * Exposes Chain to Python as a class whose methods forward to Chain's members, with the Python
 * argument names and defaults set here. get_info turns the output grid into a dict, and save_s3
 * goes through the free function write_s3.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "chain/chain.hpp"
#include "io/output_writer.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace tlx::bind {

void chain_class(py::module_& m) {
    // The GIL is released before the C++ destructor runs, so destroying a chain does not block
    // other Python threads.
    py::class_<Chain, ChainPtr> cls(m, "Chain", py::release_gil_before_calling_cpp_dtor());
    cls.def("algebra", &Chain::algebra, py::arg("expression"));
    cls.def("clip", &Chain::clip, py::arg("geojson"));
    cls.def("get_info", [](const Chain& c) {
        // Describes the grid after all recorded operations, as Chain::output_grid returns it, not
        // the source raster.
        const RasterInfo grid = c.output_grid();
        py::dict d;
        d["width"] = grid.width;
        d["height"] = grid.height;
        py::list gt;
        // The geotransform is returned as a plain list in its stored order.
        for (double v : grid.geotransform) gt.append(v);
        d["geotransform"] = gt;
        d["crs"] = py::str(grid.wkt);
        return d;
    });
    // Zero resolutions and an all-zero extent are the defaults passed to Chain::reproject
    // unchanged; how they are read is up to that method.
    cls.def("reproject", &Chain::reproject, py::arg("target_crs"), py::arg("res_x") = 0.0,
            py::arg("res_y") = 0.0, py::arg("resampling") = "bilinear",
            py::arg("nodata") = -9999.0, py::arg("te_xmin") = 0.0, py::arg("te_ymin") = 0.0,
            py::arg("te_xmax") = 0.0, py::arg("te_ymax") = 0.0);
    cls.def("focal", &Chain::focal, py::arg("stat") = "mean", py::arg("radius") = 1,
            py::arg("shape") = "square", py::arg("clamp_border") = true,
            "Focal (neighborhood) statistics. stat: mean/sum/min/max/std/variance/median/range.");
    // An empty metrics list is passed through unchanged.
    cls.def("terrain", &Chain::terrain, py::arg("metrics") = std::vector<std::string>{},
            py::arg("unit") = "degrees", py::arg("sun_azimuth") = 315.0,
            py::arg("sun_altitude") = 45.0, py::arg("method") = "horn",
            "Terrain analysis. metrics: slope/aspect/hillshade/tri/tpi/roughness/prof_curv/"
            "plan_curv.");
    cls.def("texture", &Chain::texture, py::arg("features") = std::vector<std::string>{},
            py::arg("window") = 11, py::arg("levels") = 32,
            py::arg("direction_mode") = "average", py::arg("log_scale") = false,
            py::arg("val_min") = 0.0f, py::arg("val_max") = 0.0f,
            "GLCM texture features. Returns 18-band raster with Haralick features.");
    cls.def("save_local", &Chain::save_local, py::arg("path"), py::arg("verbose") = false);
    // Written as a lambda because the upload is the free function write_s3, which takes the chain.
    cls.def(
        "save_s3",
        [](const Chain& c, const std::string& s3_path, bool verbose) {
            write_s3(c, s3_path, verbose);
        },
        py::arg("s3_path"), py::arg("verbose") = false);
    cls.def("to_memory", &Chain::to_memory, py::arg("verbose") = false);
    cls.def("iter_begin", &Chain::iter_begin, py::arg("buf_chunks") = 4);
}

}  // namespace tlx::bind
