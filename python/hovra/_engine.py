"""hovra.Engine: the extension's engine with the default directory, pickling,
the per-process cache and the coarse-model warning."""

from __future__ import annotations

import errno
import os
import sys
import threading
import warnings
from typing import Dict, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _hovra
from ._inputs import refuse_unreal

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__all__ = ["GRID_DIRECTORY_VARIABLE", "CoarseModelWarning", "Engine", "PathLike",
           "cached_engine", "grid_directory"]

GRID_DIRECTORY_VARIABLE: str = _hovra.GRID_DIRECTORY_VARIABLE


class CoarseModelWarning(UserWarning):
    """Some answers came from the built-in coarse model (kind 3): whole metres
    on a 10-degree grid, tens of metres off a real geoid. It answers where no
    grid of the directory covers a position."""


def grid_directory(dir: Optional[PathLike] = None) -> str:
    """The grid directory an Engine made with DIR uses, as an absolute path.

    DIR (a str, bytes or path-like) wins when given; without it, the
    directory named by the environment variable HOVRA_GRID_DIR. Nothing is
    read from the directory.

    Raises ValueError when DIR holds a NUL character, and when DIR is None and
    HOVRA_GRID_DIR is unset or empty (there is no default directory).
    """
    if dir is None:
        path = _hovra.environment_grid_directory()
        if not path:
            raise ValueError("no grid directory: pass one to hovra.Engine, or name one in "
                             "the environment variable " + GRID_DIRECTORY_VARIABLE)
    else:
        path = os.fsdecode(os.fspath(dir))
    if "\0" in path:
        raise ValueError("embedded null character in the grid directory path %r" % path)
    return os.path.abspath(path)


INTERPOLATIONS: Tuple[str, ...] = ("quadratic", "bilinear", "bicubic")


def _check_interpolation(interpolation: str) -> None:
    if interpolation not in INTERPOLATIONS:
        raise ValueError("interpolation must be 'quadratic', 'bilinear' or 'bicubic', not %r"
                         % (interpolation,))


def _open(path: str, named_by_variable: bool, interpolation: str = "quadratic"
          ) -> "_hovra.Engine":
    """The extension's engine over PATH; the errors name HOVRA_GRID_DIR when
    the variable named PATH."""
    if named_by_variable and not os.path.isdir(path):
        missing = not os.path.exists(path)
        raise (FileNotFoundError if missing else NotADirectoryError)(
            errno.ENOENT if missing else errno.ENOTDIR,
            "%s (named by %s)" % ("no such directory" if missing else "not a directory",
                                 GRID_DIRECTORY_VARIABLE), path)
    # As bytes, so that a path that is not valid UTF-8 reaches the system
    # unchanged.
    return _hovra.Engine(os.fsencode(path), interpolation)


_PACKAGE_DIRECTORY = os.path.dirname(os.path.abspath(__file__))


def caller_stacklevel() -> int:
    """The stacklevel for warnings.warn, called here, that names the first
    line outside this package: the caller's, however many of the package's
    functions lie between."""
    level, frame = 1, sys._getframe(1)
    while frame is not None and \
            os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE_DIRECTORY:
        level, frame = level + 1, frame.f_back
    return level


def warn_coarse(built_in: int, count: int) -> None:
    """Warns with CoarseModelWarning that BUILT_IN of COUNT positions were
    answered by the built-in model, at the caller's line."""
    warnings.warn("%d of %d positions were answered by the built-in coarse model: whole metres "
                  "on a 10-degree grid, tens of metres off; no grid of the directory covers them"
                  % (built_in, count), CoarseModelWarning, stacklevel=caller_stacklevel())


def _masked_lookup(engine: "_hovra.Engine", lon, lat, threads: int):
    """The extension's (height, slot, kind, built_in) for LON and LAT; when
    either is a numpy masked array, its masked positions are not looked up
    (NaN, slot -1, kind 0, not counted as built-in) and the three answers are
    masked arrays masked there."""
    if not (isinstance(lon, np.ma.MaskedArray) or isinstance(lat, np.ma.MaskedArray)):
        return engine.heights(lon, lat, threads)
    mask = np.logical_or(np.ma.getmaskarray(lon), np.ma.getmaskarray(lat))
    lon, lat = (np.where(mask, np.nan, np.ma.asarray(a).astype(np.float64).filled(np.nan))
                for a in (lon, lat))
    height, slot, kind, built_in = engine.heights(lon, lat, threads)
    masked = tuple(np.ma.masked_array(a, mask=mask.copy()) for a in (height, slot, kind))
    return masked + (built_in,)


class Engine:
    """The grid files of one directory, catalogued as the hovra32 library
    catalogues its own and held in memory; answers are GetDirGeoHt's, bit for
    bit.

    An Engine pickles by its directory: unpickled (on a Dask worker, in
    another process) it catalogues that directory where it lands, through the
    process's cache (hovra.cached_engine), so each process reads a directory
    once. Any number of threads may use one Engine at once.

    Between a grid's nodes it interpolates as INTERPOLATION says:
    "quadratic" (the default) over the 3 x 3 nodes centred on the nearest,
    the library's own answers, which step half-way between nodes;
    "bilinear", PROJ's vgridshift on the same nodes; "bicubic", Keys' cubic
    convolution over 4 x 4 nodes, smooth (see docs/accuracy.md).
    """

    __slots__ = ("_engine", "_path")

    def __init__(self, dir: Optional[PathLike] = None, interpolation: str = "quadratic"
                 ) -> None:
        """Catalogues DIR and reads its grids into memory.

        DIR: the grid directory (str, bytes or path-like, any path the
        system takes, also bytes that are not UTF-8); without it, the
        directory named by the environment variable HOVRA_GRID_DIR.
        INTERPOLATION: "quadratic", "bilinear" or "bicubic".

        Raises ValueError for another INTERPOLATION, when DIR holds a NUL
        character or when neither DIR
        nor HOVRA_GRID_DIR names a directory; FileNotFoundError or
        NotADirectoryError when the directory is not one (naming
        HOVRA_GRID_DIR when the variable named it); MemoryError, naming the
        file, when a grid does not fit in memory.
        """
        _check_interpolation(interpolation)
        self._path = grid_directory(dir)
        self._engine = _open(self._path, dir is None, interpolation)

    def heights(self, lon: npt.ArrayLike, lat: npt.ArrayLike, threads: int = 1
                ) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.int32], npt.NDArray[np.uint8]]:
        """Geoid heights at many positions.

        LON, LAT: longitudes in -360 ... 360 and latitudes in -90 ... 90
        (degrees), as numpy arrays or anything numpy takes as float64 (lists,
        numbers, float32, integers), broadcast together as numpy broadcasts.
        THREADS: how many threads share the batch (0: one per processor); the
        GIL is released meanwhile.

        Returns (height, slot, kind), arrays of the broadcast shape: height
        float64 in metres above the ellipsoid, slot int32 (the answering slot
        of grids()), kind uint8 (KIND_GRID 2, KIND_BUILT_IN 3). A position out
        of range (or NaN) has height NaN, slot -1 and kind 0. When LON or LAT
        is a numpy masked array, its masked positions are not looked up and
        the three answers are masked arrays masked there. Warns once, at the
        caller's line, with CoarseModelWarning when the built-in model
        answered any position.

        Raises ValueError for shapes that do not broadcast, values that are
        not numbers and THREADS below 0; TypeError for complex, datetime64 or
        timedelta64 values and for a THREADS that is not an integer;
        MemoryError when the arrays do not fit in memory;
        RuntimeError, after the threads started have finished, when the system
        refuses a thread (fewer THREADS may do).
        """
        refuse_unreal(lon, "longitudes")
        refuse_unreal(lat, "latitudes")
        height, slot, kind, built_in = _masked_lookup(self._engine, lon, lat, threads)
        if built_in:
            warn_coarse(built_in, height.size)
        return height, slot, kind

    def height(self, lon: float, lat: float) -> Tuple[float, int, int]:
        """(height, slot, kind) at one position: LON in -360 ... 360, LAT in
        -90 ... 90 (degrees); height in metres, as heights() gives them. Warns
        with CoarseModelWarning when the built-in model answered.

        Raises ValueError when the position is out of range or NaN, TypeError
        for a complex number or a date.
        """
        refuse_unreal(lon, "the longitude")
        refuse_unreal(lat, "the latitude")
        answer = self._engine.height(lon, lat)
        if answer[2] == _hovra.KIND_BUILT_IN:
            warn_coarse(1, 1)
        return answer

    def grids(self) -> List["_hovra.Grid"]:
        """The grid table, in the order lookups try it: a list of hovra.Grid,
        the built-in model's record last."""
        return self._engine.grids()

    def passed_over(self) -> List[Tuple[str, str]]:
        """The files a catalogue pass matched but did not take: a list of
        (name, reason)."""
        return self._engine.passed_over()

    @property
    def directory(self) -> str:
        """The directory as catalogued (absolute, ending in a separator)."""
        return self._engine.directory

    @property
    def interpolation(self) -> str:
        """"quadratic", "bilinear" or "bicubic", as the Engine was made."""
        return self._engine.interpolation

    def _quiet_heights(self, lon: npt.ArrayLike, lat: npt.ArrayLike
                       ) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
        """heights() on one thread without the warning, for workers that
        cannot warn the caller."""
        refuse_unreal(lon, "longitudes")
        refuse_unreal(lat, "latitudes")
        return _masked_lookup(self._engine, lon, lat, 1)[:3]

    def _counted_heights(self, lon: npt.ArrayLike, lat: npt.ArrayLike, threads: int
                         ) -> Tuple[np.ndarray, np.ndarray, np.ndarray, int]:
        """heights() and how many positions the built-in model answered,
        without the warning, for callers that warn on their own."""
        refuse_unreal(lon, "longitudes")
        refuse_unreal(lat, "latitudes")
        return _masked_lookup(self._engine, lon, lat, threads)

    def __reduce__(self):
        return (cached_engine, (self._path, self._engine.interpolation))

    def __repr__(self) -> str:
        return "<hovra.Engine %s>" % self._path


_cache: Dict[Tuple[str, str], Engine] = {}
_cache_lock = threading.Lock()


def cached_engine(dir: Optional[PathLike] = None, interpolation: str = "quadratic") -> Engine:
    """This process's Engine over DIR (as Engine(DIR) resolves it) with
    INTERPOLATION, made on the first call and shared by every later one,
    whichever thread calls.

    The engine sees the directory as it was on the first call; grids added
    afterwards are not seen. Raises what Engine() raises.
    """
    _check_interpolation(interpolation)
    path = grid_directory(dir)
    with _cache_lock:
        engine = _cache.get((path, interpolation))
        if engine is None:
            engine = Engine.__new__(Engine)
            engine._path = path
            engine._engine = _open(path, dir is None, interpolation)
            _cache[(path, interpolation)] = engine
        return engine
