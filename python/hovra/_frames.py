"""The columns that hovra.pandas and hovra.dask add to a table, worked out
once for both: which are added, and their values for one pandas frame."""

from __future__ import annotations

from typing import Callable, Dict, Hashable, Mapping, Optional, Sequence, Tuple

import numpy as np

from ._inputs import refuse_unreal_dtype

__all__ = ["new_columns", "add_columns", "empty_like"]

# What each added column holds, and its dtype.
_DTYPES = {"N": np.dtype(np.float64), "H": np.dtype(np.float64), "h": np.dtype(np.float64),
           "kind": np.dtype(np.uint8), "grid": np.dtype(object)}


def new_columns(columns: Sequence, lon, lat, h, reverse: bool, kind: bool = False,
                grid: Optional[Hashable] = None,
                names: Optional[Mapping] = None) -> Dict[Hashable, str]:
    """The columns to add to a table of COLUMNS, in order, each with what it
    holds: "N", and when the column H is given "H" (H holding ellipsoidal
    heights) or with REVERSE "h" (H holding orthometric heights); with KIND
    the column "kind" (each answer's kind); with GRID a column of that name
    ("grid": the answering grid's name). Raises KeyError for a source column
    the table lacks; ValueError for a column to add that it already has,
    REVERSE without h, GRID naming a column added already; TypeError for a
    KIND that is not True or False. NAMES renames the added N, and H (or h
    with REVERSE): {"N": "N_geoid", "H": "H_orth"}; ValueError for a key
    that names no added column, or two added columns of one name. With
    several column levels, a name to add
    that is the first level of an existing column counts as present too,
    since setting it would replace every column under it.
    """
    present = set(columns)
    first_level = set(columns.get_level_values(0)) if getattr(columns, "nlevels", 1) > 1 else set()
    for role, name in (("lon", lon), ("lat", lat), ("h", h)):
        if name is not None and name not in present:
            raise KeyError("the table has no column %r (given as %s)" % (name, role))
    if reverse and h is None:
        raise ValueError("reverse=True needs h, the column of orthometric heights")
    if not isinstance(kind, (bool, np.bool_)):
        raise TypeError("kind takes True or False (True adds the column 'kind'), not %r" % (kind,))
    renamed = dict(names or {})
    heights = ["N"] + (["h" if reverse else "H"] if h is not None else [])
    unknown = [key for key in renamed if key not in heights]
    if unknown:
        raise ValueError("names= renames the added %s, not %s"
                         % (" and ".join(heights), ", ".join(repr(k) for k in unknown)))
    added: Dict[Hashable, str] = {}
    for role in heights:
        name = renamed.get(role, role)
        if name in added:
            raise ValueError("names= gives two added columns the name %r" % (name,))
        added[name] = role
    if kind:
        if "kind" in added:
            raise ValueError("names= gives an added column the name 'kind' that kind=True adds")
        added["kind"] = "kind"
    if grid is not None:
        if grid in added:
            raise ValueError("grid=%r names a column that add_heights adds already" % (grid,))
        added[grid] = "grid"
    clash = [name for name in added if name in present or name in first_level]
    if clash:
        raise ValueError("the table already has column(s) %s that add_heights would add;"
                         " names= renames the added N and H, as in names={'N': 'N_geoid',"
                         " 'H': 'H_orth'}" % ", ".join(repr(c) for c in clash))
    return added


def _floats(series):
    """SERIES as float64, its missing values of any kind (None, NaN, pd.NA,
    pd.NaT) as NaN."""
    refuse_unreal_dtype(series.dtype, "column %r" % (series.name,))
    if series.dtype == object:
        series = series.where(series.notna(), np.nan)
    return series.to_numpy(dtype=np.float64, na_value=np.nan)


def add_columns(frame, lon, lat, h, reverse: bool,
                heights: Callable[[np.ndarray, np.ndarray], Tuple[np.ndarray, ...]],
                added: Dict[Hashable, str], grid_names: Callable[[], Sequence[str]]):
    """FRAME (a pandas DataFrame) with the columns ADDED (new_columns)
    appended: N from HEIGHTS(lon, lat) (NaN out of range), H = h - N or with
    REVERSE h = H + N, in float64; the answers' kinds (uint8, 0 where none
    answered); the answering grids' names from GRID_NAMES() (the names by
    slot), None where none answered."""
    n, slot, kinds = heights(_floats(frame[lon]), _floats(frame[lat]))[:3]
    values = {"N": n, "kind": np.asarray(kinds)}
    if h is not None:
        given = _floats(frame[h])
        values["h" if reverse else "H"] = given + n if reverse else given - n
    if "grid" in added.values():
        by_slot = np.array(list(grid_names()) + [None], dtype=object)
        slot = np.asarray(slot)
        values["grid"] = by_slot[np.where(slot < 0, by_slot.size - 1, slot)]
    out = frame.copy(deep=False)
    for name, role in added.items():
        out[name] = values[role]
    return out


def empty_like(frame, added: Dict[Hashable, str]):
    """FRAME's empty meta with the columns ADDED (new_columns) appended."""
    out = frame.copy(deep=False)
    for name, role in added.items():
        out[name] = np.empty(len(frame), dtype=_DTYPES[role])
    return out
