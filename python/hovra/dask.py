"""Geoid heights for Dask arrays and DataFrames, on one machine or a cluster.

    import hovra.dask
    N, slot, kind = hovra.dask.heights(lon, lat, dir="/data/geoid")
    ddf = hovra.dask.add_heights(ddf, lon="lon", lat="lat", h="h")

The graphs carry the grid directory, never the grids: each worker process
catalogues the directory once (hovra.cached_engine) and answers its chunks
from memory, so every worker must see the directory under the same path.
Importing this module imports dask.array; `import hovra` alone does not.
Workers do not warn about the built-in coarse model: kind 3 marks its
answers.
"""

from __future__ import annotations

import os
import socket
from typing import Hashable, Mapping, Optional, Tuple

import dask.array as _da
import numpy as np

from . import _frames
from ._engine import PathLike, _check_interpolation, cached_engine, grid_directory
from ._inputs import refuse_unreal_dtype

__all__ = ["heights", "add_heights"]

_ANSWER = np.dtype([("N", np.float64), ("slot", np.int32), ("kind", np.uint8)])


def _worker_engine(directory: str, interpolation: str = "quadratic"):
    """This process's engine over DIRECTORY; an OSError says which process
    (host and process id) could not see it."""
    try:
        return cached_engine(directory, interpolation)
    except OSError as error:
        raise type(error)(error.errno, "hovra: the grid directory is not usable on %s "
                          "(process %d): %s" % (socket.gethostname(), os.getpid(),
                                                error.strerror), directory) from None


def _answer_block(lon, lat, directory, interpolation="quadratic"):
    height, slot, kind = _worker_engine(directory, interpolation)._quiet_heights(lon, lat)
    answer = np.empty(height.shape, dtype=_ANSWER)
    answer["N"] = np.ma.getdata(height)
    answer["slot"] = np.ma.getdata(slot)
    answer["kind"] = np.ma.getdata(kind)
    if isinstance(height, np.ma.MaskedArray):
        return np.ma.masked_array(answer, mask=np.ma.getmaskarray(height))
    return answer


def heights(lon, lat, dir: Optional[PathLike] = None, interpolation: str = "quadratic"
            ) -> Tuple[_da.Array, _da.Array, _da.Array]:
    """(N, slot, kind) as lazy Dask arrays, one answer for each position.

    LON, LAT: longitudes (-360 ... 360) and latitudes (-90 ... 90) in degrees:
    Dask arrays or anything dask.array.asarray takes, broadcast together as
    numpy broadcasts; the answers are chunked as the broadcast inputs (their
    chunks unified where they differ). N is float64 (metres), slot int32,
    kind uint8, each bit for bit what Engine.heights gives for the same
    values (NaN, -1, 0 out of range).
    DIR: the grid directory as the workers see it, made absolute here;
    default HOVRA_GRID_DIR of this (the client's) process. Nothing is read
    here: a worker that cannot see the directory raises FileNotFoundError or
    NotADirectoryError, naming its host and process, when the arrays are
    computed. INTERPOLATION: as hovra.Engine takes it.

    Arrays of unknown chunk sizes (a Dask DataFrame's ddf["lon"].values) are
    taken as two 1-D arrays of as many chunks, paired chunk by chunk, or
    against a single number; the answers then have the same unknown chunks.

    Raises ValueError (now) for another INTERPOLATION, shapes that do not broadcast, arrays of
    unknown chunk sizes that cannot be paired, a NUL in DIR, no DIR and no
    HOVRA_GRID_DIR; TypeError (now) for complex, datetime64 or timedelta64
    values; ValueError (when computed) for values that are not numbers and
    paired chunks of different sizes.
    """
    _check_interpolation(interpolation)
    directory = grid_directory(dir)
    lon, lat = _da.asarray(lon), _da.asarray(lat)
    refuse_unreal_dtype(lon.dtype, "longitudes")
    refuse_unreal_dtype(lat.dtype, "latitudes")
    if _unknown_size(lon) or _unknown_size(lat):
        answers = _unknown_size_answers(lon, lat, directory, interpolation)
    else:
        np.broadcast_shapes(lon.shape, lat.shape)  # numpy's ValueError when they do not broadcast
        lon, lat = _da.broadcast_arrays(lon, lat)
        answers = _da.map_blocks(_answer_block, lon, lat, directory, interpolation, dtype=_ANSWER,
                                 meta=np.empty((0,) * lon.ndim, dtype=_ANSWER),
                                 name="hovra-heights")
    return answers["N"], answers["slot"], answers["kind"]


def _unknown_size(array) -> bool:
    return any(np.isnan(size) for size in array.shape)


def _unknown_size_answers(lon, lat, directory, interpolation):
    """The answers for arrays of which one or both have chunks of unknown
    size (a Dask DataFrame's column.values): chunk by chunk when both have
    the same chunks along one axis, or against a single number."""
    if lon.ndim == 0 or lat.ndim == 0:
        shaped = lat if lon.ndim == 0 else lon
        lon, lat = (a.compute()[()] if a.ndim == 0 else a for a in (lon, lat))
        return _da.map_blocks(_answer_block, lon, lat, directory, interpolation, dtype=_ANSWER,
                              meta=np.empty((0,) * shaped.ndim, dtype=_ANSWER),
                              name="hovra-heights")
    if lon.ndim != 1 or lat.ndim != 1 or lon.numblocks != lat.numblocks:
        raise ValueError(
            "hovra.dask.heights: longitudes of shape %s in %d chunk(s) and latitudes of shape "
            "%s in %d chunk(s): arrays of unknown chunk sizes are taken only as two 1-D arrays "
            "of as many chunks (the columns of one Dask DataFrame) or against a single number; "
            "otherwise give their sizes first (array.compute_chunk_sizes(), or "
            "ddf.to_dask_array(lengths=True))"
            % (lon.shape, lon.npartitions, lat.shape, lat.npartitions))
    return _da.map_blocks(_answer_block, lon, lat, directory, interpolation, dtype=_ANSWER,
                          meta=np.empty((0,), dtype=_ANSWER), name="hovra-heights")


def _add_block(frame, lon, lat, h, reverse, added, directory, interpolation="quadratic"):
    engine = _worker_engine(directory, interpolation)
    return _frames.add_columns(frame, lon, lat, h, reverse, engine._quiet_heights, added,
                               lambda: [g.name for g in engine.grids()])


def add_heights(ddf, lon: Hashable = "lon", lat: Hashable = "lat", h: Optional[Hashable] = None,
                dir: Optional[PathLike] = None, reverse: bool = False, kind: bool = False,
                grid: Optional[Hashable] = None, interpolation: str = "quadratic",
                names: Optional[Mapping] = None):
    """The Dask DataFrame DDF with geoid heights added as float64 columns,
    partition by partition (lazy; nothing is computed here).

    Columns and values as hovra.pandas.add_heights gives them: N (metres, bit
    for bit Engine.heights's, NaN out of range or missing), and with H (a
    column of ellipsoidal heights) H = h - N, or with REVERSE (H holding
    orthometric heights) h = H + N; with KIND the column "kind" (uint8),
    with GRID a column of that name (the answering grid's file name); NAMES
    renames the added N and H (h with REVERSE). DIR, INTERPOLATION: as
    heights() takes them.

    Raises KeyError (now) for a column DDF lacks; ValueError (now) when a
    column to add exists already, for REVERSE without H, for no DIR and no
    HOVRA_GRID_DIR; TypeError (now) for a KIND that is not True or False;
    when computed, what heights() raises then.
    """
    _check_interpolation(interpolation)
    directory = grid_directory(dir)
    added = _frames.new_columns(ddf.columns, lon, lat, h, reverse, kind, grid, names)
    return ddf.map_partitions(_add_block, lon, lat, h, reverse, added, directory, interpolation,
                              meta=_frames.empty_like(ddf._meta, added))
