"""Geoid heights for pandas DataFrames.

    import hovra.pandas
    out = hovra.pandas.add_heights(df, lon="lon", lat="lat", h="h")

Importing this module imports pandas; `import hovra` alone does not.
"""

from __future__ import annotations

from typing import Hashable, Optional

import pandas as _pd

from . import _frames
from ._engine import PathLike, cached_engine


def add_heights(df: _pd.DataFrame, lon: Hashable = "lon", lat: Hashable = "lat",
                h: Optional[Hashable] = None, dir: Optional[PathLike] = None,
                reverse: bool = False, threads: int = 1, interpolation: str = "quadratic"
                ) -> _pd.DataFrame:
    """DF with geoid heights added as new float64 columns, in a new DataFrame
    (DF itself is left as it is; index and other columns are kept).

    LON, LAT: the columns of longitudes (-360 ... 360) and latitudes
    (-90 ... 90) in degrees, any dtype numpy turns into float64 (missing
    values become NaN). Adds N, the geoid height in metres, bit for bit as
    Engine.heights gives it (NaN for a position out of range or missing).
    H: a column of ellipsoidal heights (m); then H = h - N is added too, or
    with REVERSE, H names orthometric heights and h = H + N is added.
    DIR: the grid directory, as hovra.Engine takes it (default
    HOVRA_GRID_DIR), through this process's cache (hovra.cached_engine).
    THREADS: as Engine.heights takes it. INTERPOLATION: as hovra.Engine
    takes it ("quadratic", "bilinear" or "bicubic").

    Warns with hovra.CoarseModelWarning when the built-in model answered any
    row. Raises KeyError for a column DF lacks; ValueError for another
    INTERPOLATION, when a column to add exists already, for REVERSE without
    H, for values that are not numbers; and what hovra.Engine raises for DIR.
    """
    _frames.new_columns(df.columns, lon, lat, h, reverse)
    engine = cached_engine(dir, interpolation)
    return _frames.add_columns(df, lon, lat, h, reverse,
                               lambda x, y: engine.heights(x, y, threads=threads))
