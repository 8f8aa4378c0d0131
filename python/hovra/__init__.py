"""Geoid heights from the hovra32 library's grid files for numpy arrays.

    import hovra
    engine = hovra.Engine("/data/geoid")      # or HOVRA_GRID_DIR
    height, slot, kind = engine.heights(lon, lat, threads=4)

hovra.Engine answers bit for bit as the library's GetDirGeoHt over one
directory. hovra.pandas and hovra.dask add heights to pandas and Dask tables
and arrays; neither pandas nor Dask is imported until they are.
"""

from ._engine import (GRID_DIRECTORY_VARIABLE, CoarseModelWarning, Engine, cached_engine,
                      grid_directory)
from ._hovra import KIND_BUILT_IN, KIND_EMPTY, KIND_GRID, Grid, __version__, instruction_set

__all__ = ["Engine", "Grid", "CoarseModelWarning", "cached_engine", "grid_directory",
           "instruction_set", "GRID_DIRECTORY_VARIABLE", "KIND_EMPTY", "KIND_GRID",
           "KIND_BUILT_IN", "__version__"]
