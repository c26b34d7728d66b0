from typing import Any, Dict, List, Optional, Sequence, Union

import numpy as np

__version__: str

_Str = Union[str, bytes, bytearray]

def open(path: _Str) -> Chain:
    """Open a GeoTIFF and return a lazy Chain."""

def device_info() -> Dict[str, Any]:
    """Report the compute backend in use: {backend, requested, device, free_memory, total_memory, error}."""

class Chain:
    def algebra(self, expression: _Str) -> Chain: ...
    def get_info(self) -> Dict[str, Any]:
        """Output grid: {"width", "height", "geotransform" (6 floats, GDAL order), "crs" (WKT)}."""
    def clip(self, geojson: _Str) -> Chain: ...
    def reproject(
        self,
        target_crs: _Str,
        res_x: float = 0.0,
        res_y: float = 0.0,
        resampling: _Str = "bilinear",
        nodata: float = -9999.0,
        te_xmin: float = 0.0,
        te_ymin: float = 0.0,
        te_xmax: float = 0.0,
        te_ymax: float = 0.0,
    ) -> Chain: ...
    def focal(
        self, stat: _Str = "mean", radius: int = 1, shape: _Str = "square", clamp_border: bool = True
    ) -> Chain:
        """Focal (neighborhood) statistics. stat: mean/sum/min/max/std/variance/median/range."""
    def terrain(
        self,
        metrics: Sequence[_Str] = [],
        unit: _Str = "degrees",
        sun_azimuth: float = 315.0,
        sun_altitude: float = 45.0,
        method: _Str = "horn",
    ) -> Chain:
        """Terrain analysis. metrics: slope/aspect/hillshade/tri/tpi/roughness/prof_curv/plan_curv."""
    def texture(
        self,
        features: Sequence[_Str] = [],
        window: int = 11,
        levels: int = 32,
        direction_mode: _Str = "average",
        log_scale: bool = False,
        val_min: float = 0.0,
        val_max: float = 0.0,
    ) -> Chain:
        """GLCM texture features. Returns 18-band raster with Haralick features."""
    def save_local(self, path: _Str, verbose: bool = False) -> None: ...
    def save_s3(self, s3_path: _Str, verbose: bool = False) -> None: ...
    def to_memory(self, verbose: bool = False) -> RasterResult: ...
    def iter_begin(self, buf_chunks: int = 4) -> ChunkQueue: ...

class StackChain: ...

class RasterResult:
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def proj(self) -> str: ...
    @property
    def data(self) -> np.ndarray: ...

class ZoneResult:
    @property
    def zone_id(self) -> int: ...
    @property
    def mean(self) -> float: ...
    @property
    def min(self) -> float: ...
    @property
    def max(self) -> float: ...
    @property
    def std_dev(self) -> float: ...
    @property
    def count(self) -> int: ...
    @property
    def sum(self) -> float: ...
    def to_dict(self) -> Dict[str, Union[int, float]]: ...

class ChunkQueue:
    def next(self) -> Optional[Dict[str, Any]]:
        """Return the next chunk dict {y_offset, width, height, data} or None at EOF."""
