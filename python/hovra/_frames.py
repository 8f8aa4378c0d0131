"""The columns that hovra.pandas and hovra.dask add to a table, worked out
once for both: which are added, and their values for one pandas frame."""

from __future__ import annotations

from typing import Callable, List, Sequence, Tuple

import numpy as np

from ._inputs import refuse_unreal_dtype


def new_columns(columns: Sequence, lon, lat, h, reverse: bool) -> List[str]:
    """The names of the columns to add to a table of COLUMNS: "N", and when
    the column H is given "H" (H holding ellipsoidal heights) or with REVERSE
    "h" (H holding orthometric heights). Raises KeyError for a source column the table lacks and
    ValueError for a column to add that it already has, or REVERSE without h.
    With several column levels, a name to add that is the first level of an
    existing column counts as present too, since setting it would replace
    every column under it.
    """
    present = set(columns)
    first_level = set(columns.get_level_values(0)) if getattr(columns, "nlevels", 1) > 1 else set()
    for role, name in (("lon", lon), ("lat", lat), ("h", h)):
        if name is not None and name not in present:
            raise KeyError("the table has no column %r (given as %s)" % (name, role))
    if reverse and h is None:
        raise ValueError("reverse=True needs h, the column of orthometric heights")
    added = ["N"] if h is None else ["N", "h" if reverse else "H"]
    clash = [name for name in added if name in present or name in first_level]
    if clash:
        raise ValueError("the table already has column(s) %s that add_heights would add"
                         % ", ".join(repr(c) for c in clash))
    return added


def _floats(series):
    refuse_unreal_dtype(series.dtype, "column %r" % (series.name,))
    return series.to_numpy(dtype=np.float64, na_value=np.nan)


def add_columns(frame, lon, lat, h, reverse: bool,
                heights: Callable[[np.ndarray, np.ndarray], Tuple[np.ndarray, ...]]):
    """FRAME (a pandas DataFrame) with the new columns appended: N from
    HEIGHTS(lon, lat) (NaN out of range), H = h - N or with REVERSE h = H + N,
    in float64."""
    n = heights(_floats(frame[lon]), _floats(frame[lat]))[0]
    added = {"N": n}
    if h is not None:
        given = _floats(frame[h])
        added["h" if reverse else "H"] = given + n if reverse else given - n
    return frame.assign(**added)


def empty_like(frame, added: List[str]):
    """FRAME's empty meta with the float64 columns ADDED appended."""
    return frame.assign(**{name: np.empty(len(frame), dtype=np.float64) for name in added})
