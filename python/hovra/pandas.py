"""Geoid heights for pandas DataFrames.

    import hovra.pandas
    out = hovra.pandas.add_heights(df, lon="lon", lat="lat", h="h")

Importing this module imports pandas; `import hovra` alone does not.
"""

from __future__ import annotations

from typing import Hashable, Mapping, Optional

import pandas as _pd

from . import _frames
from ._engine import PathLike, cached_engine, warn_coarse

__all__ = ["add_heights"]


def add_heights(df: _pd.DataFrame, lon: Hashable = "lon", lat: Hashable = "lat",
                h: Optional[Hashable] = None, dir: Optional[PathLike] = None,
                reverse: bool = False, threads: int = 1, kind: bool = False,
                grid: Optional[Hashable] = None, interpolation: str = "quadratic",
                names: Optional[Mapping] = None) -> _pd.DataFrame:
    """DF with geoid heights added as new float64 columns, in a new DataFrame
    (DF itself is left as it is; index and other columns are kept).

    LON, LAT: the columns of longitudes (-360 ... 360) and latitudes
    (-90 ... 90) in degrees, any dtype numpy turns into float64; missing
    values of any kind (None, NaN, pd.NA, pd.NaT) become NaN. Adds N, the
    geoid height in metres, bit for bit as Engine.heights gives it (NaN for
    a position out of range or missing).
    H: a column of ellipsoidal heights (m); then H = h - N is added too, or
    with REVERSE, H names orthometric heights and h = H + N is added.
    DIR: the grid directory, as hovra.Engine takes it (default
    HOVRA_GRID_DIR), through this process's cache (hovra.cached_engine).
    THREADS: as Engine.heights takes it. INTERPOLATION: as hovra.Engine
    takes it ("quadratic", "bilinear" or "bicubic").
    KIND: True adds the column "kind", uint8, each row's answer kind
    (hovra.KIND_GRID 2, hovra.KIND_BUILT_IN 3, 0 where none answered), so
    that the rows the coarse built-in model answered can be filtered.
    GRID: the name of a column to add with the answering grid's file name
    ("built_in geo" for the built-in model, None where none answered).
    NAMES: new names for the added N and H (h with REVERSE), as in
    {"N": "N_geoid", "H": "H_orth"}, for a table that has such a column.

    Warns with hovra.CoarseModelWarning, at the caller's line, when the
    built-in model answered any row. Raises KeyError for a column DF lacks;
    ValueError for another INTERPOLATION, when a column to add exists
    already (NAMES renames them), for a key of NAMES that is no added
    column, for REVERSE without H, for values that are not numbers;
    TypeError for a KIND that is not True or False; and what hovra.Engine
    raises for DIR.
    """
    added = _frames.new_columns(df.columns, lon, lat, h, reverse, kind, grid, names)
    engine = cached_engine(dir, interpolation)
    built_in = []

    def heights(x, y):
        answers = engine._counted_heights(x, y, threads)
        built_in.append((answers[3], answers[0].size))
        return answers[:3]

    out = _frames.add_columns(df, lon, lat, h, reverse, heights, added,
                              lambda: [g.name for g in engine.grids()])
    if built_in[0][0]:
        warn_coarse(*built_in[0])
    return out
