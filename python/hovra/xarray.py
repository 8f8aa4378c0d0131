"""Geoid heights for xarray DataArrays, in memory or backed by Dask.

    import rioxarray, hovra.xarray
    dem = rioxarray.open_rasterio("dem.tif", chunks=1024)
    h = hovra.xarray.convert_heights(dem, to="ellipsoidal", dir="/data/geoid")
    h.rio.to_raster("dem-ellipsoidal.tif")

convert_heights gives what `hovra dem` writes, bit for bit: the same pixel
centres, the coordinate system taken to WGS 84 by GDAL's own
transformation (through rasterio), h = H + N or H = h - N in double and the
result narrowed to float32 (float64 for float64 input). A Dask-backed array
stays lazy; each chunk is converted where it is computed, by the process's
engine over the directory (hovra.cached_engine). Importing this module
imports xarray; rioxarray and rasterio are imported when a DataArray has a
coordinate system. `import hovra` alone imports none of them.
"""

from __future__ import annotations

import warnings
from typing import Optional, Tuple

import numpy as np
import xarray as _xr

from ._engine import (CoarseModelWarning, PathLike, _check_interpolation, cached_engine,
                      caller_stacklevel, grid_directory)
from ._inputs import refuse_unreal_dtype

_DIRECTIONS = {"ellipsoidal": "ellipsoidal: h = H + N, N the geoid height",
               "orthometric": "orthometric: H = h - N, N the geoid height"}

__all__ = ["convert_heights", "heights"]

# Units of x and y that say degrees, as CF names them.
_DEGREES = {"degrees", "degree", "deg", "degrees_east", "degree_east", "degrees_north",
            "degree_north", "degrees_e", "degrees_n"}


def _warn_coarse(built_in: int, count: int, what: str) -> None:
    if built_in:
        warnings.warn("%d of %d %s were answered by the built-in coarse model: whole metres "
                      "on a 10-degree grid, tens of metres off; no grid of the directory "
                      "covers them" % (built_in, count, what), CoarseModelWarning,
                      stacklevel=caller_stacklevel())


def _is_dask(array) -> bool:
    return type(array.data).__module__.split(".")[0] == "dask"


# --- where the pixels lie ---------------------------------------------------------------------


def _crs(da):
    """The DataArray's coordinate system as rioxarray reads it, or None
    (also when rioxarray is not installed)."""
    try:
        import rioxarray  # noqa: F401  (registers the .rio accessor)
    except ImportError:
        return None
    return da.rio.crs


def _horizontal_wkt(crs) -> Optional[str]:
    """The horizontal part of CRS as WKT, or None when it is WGS 84
    longitude/latitude itself (no transformation). Raises ValueError for a
    system that is neither geographic nor projected."""
    import pyproj
    from rasterio.crs import CRS

    system = pyproj.CRS.from_wkt(crs.to_wkt())
    if system.is_compound:
        parts = [p for p in system.sub_crs_list if p.is_geographic or p.is_projected]
        if not parts:
            raise ValueError("its compound coordinate system has no horizontal part")
        system = parts[0]
    if not (system.is_geographic or system.is_projected):
        raise ValueError("its coordinate system is neither geographic nor projected")
    wkt = system.to_wkt()
    return None if CRS.from_wkt(wkt) == CRS.from_epsg(4326) else wkt


def _geotransform(da):
    """GDAL's six numbers for DA's raster as stored with it (rioxarray's
    GeoTransform attribute), or None."""
    name = da.rio.grid_mapping
    text = da.coords[name].attrs.get("GeoTransform") if name in da.coords else None
    if text is None:
        return None
    numbers = [float(v) for v in str(text).split()]
    return numbers if len(numbers) == 6 else None


def _pixel_numbers(coords, origin: float, step: float, size: int):
    """The pixel (or line) numbers of coordinates COORDS, pixel centres of a
    raster of ORIGIN and STEP, or None when they do not lie on its centres."""
    if coords is None:
        return np.arange(size, dtype=np.float64)
    numbers = np.rint((np.asarray(coords, dtype=np.float64) - origin) / step - 0.5)
    centres = origin + (numbers + 0.5) * step
    if not np.allclose(centres, coords, rtol=0.0, atol=abs(step) * 1e-6):
        return None
    return numbers


def _locator(da):
    """How the blocks of DA find their pixels: (xs, ys, settings). With a
    geotransform, xs and ys are pixel and line numbers plus 0.5 (the
    centres `hovra dem` takes) over the x and y dimensions; without a
    coordinate system, they are the x and y coordinates in degrees."""
    def over(dim, values):
        return _xr.DataArray(np.asarray(values, dtype=np.float64), dims=(dim,))

    x = da.coords["x"].values if "x" in da.coords and da.coords["x"].ndim == 1 else None
    y = da.coords["y"].values if "y" in da.coords and da.coords["y"].ndim == 1 else None
    crs = _crs(da)
    if crs is None:
        for name, values, limit in (("x", x, 360.0), ("y", y, 90.0)):
            if values is None:
                raise ValueError("the DataArray has no coordinate system and no %s coordinates"
                                 % name)
            units = str(da.coords[name].attrs.get("units", "degrees")).lower()
            if (units not in _DEGREES or not np.issubdtype(np.asarray(values).dtype, np.number)
                    or np.nanmax(np.abs(values), initial=0.0) > limit):
                raise ValueError(
                    "the DataArray has no coordinate system and its %s coordinates are not "
                    "degrees (within +-%g, units 'degrees'); give it one (da.rio.write_crs)"
                    % (name, limit))
        return over("x", x), over("y", y), {"geotransform": None, "wkt": None}
    wkt = _horizontal_wkt(crs)
    gt = _geotransform(da)
    columns = lines = None
    if gt is not None:
        if gt[2] == 0.0 and gt[4] == 0.0:
            columns = _pixel_numbers(x, gt[0], gt[1], da.sizes["x"])
            lines = _pixel_numbers(y, gt[3], gt[5], da.sizes["y"])
        elif x is None and y is None:
            columns = np.arange(da.sizes["x"], dtype=np.float64)
            lines = np.arange(da.sizes["y"], dtype=np.float64)
    if columns is None or lines is None:
        # No stored geotransform that fits the coordinates: the one they give
        # (rioxarray keeps a rotated one, and warns that it does).
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)
            gt = list(da.rio.transform(recalc=True).to_gdal())
        columns = np.arange(da.sizes["x"], dtype=np.float64)
        lines = np.arange(da.sizes["y"], dtype=np.float64)
    determinant = gt[1] * gt[5] - gt[2] * gt[4]
    if not (np.all(np.isfinite(gt)) and np.isfinite(determinant) and determinant != 0.0):
        raise ValueError("its geotransform %s does not place its pixels" % (gt,))
    return over("x", columns + 0.5), over("y", lines + 0.5), {"geotransform": gt, "wkt": wkt}


def _to_wgs84(x, y, wkt: str):
    """X, Y in the system WKT taken to WGS 84 longitudes and latitudes by
    GDAL's coordinate transformation, as `hovra dem` takes them; a point it
    cannot take becomes NaN."""
    import rasterio.warp
    from rasterio.crs import CRS

    source, target = CRS.from_wkt(wkt), CRS.from_epsg(4326)
    lon = np.full(x.shape, np.nan)
    lat = np.full(x.shape, np.nan)

    def take(start, stop):
        if start == stop:
            return
        try:
            a, b = rasterio.warp.transform(source, target, x[start:stop], y[start:stop])
        except Exception:  # rasterio raises for the whole call when one point fails
            if stop - start == 1:
                return
            middle = (start + stop) // 2
            take(start, middle)
            take(middle, stop)
            return
        lon[start:stop] = a
        lat[start:stop] = b

    take(0, x.size)
    return lon, lat


# --- the conversion of one block --------------------------------------------------------------


def _convert_block(values, xs, ys, *, directory, interpolation, direction, geotransform, wkt,
                   scale, offset, nodata, double, counts=None):
    """One block of heights shifted: VALUES raw, XS and YS the block's pixel
    positions (broadcast against VALUES)."""
    raw = np.asarray(values).astype(np.float64)
    out_nodata = np.nan if nodata is None else nodata
    if not double:
        out_nodata = np.float32(out_nodata)  # the no-data value as the output holds it
    if nodata is None:
        valid = np.ones(raw.shape, dtype=bool)
    elif np.isnan(nodata):
        valid = ~np.isnan(raw)
    else:
        valid = raw != nodata
    px = np.broadcast_to(xs, raw.shape)[valid]
    py = np.broadcast_to(ys, raw.shape)[valid]
    if geotransform is None:
        lon, lat = px, py
    else:
        t = geotransform
        lon = t[0] + px * t[1] + py * t[2]
        lat = t[3] + px * t[4] + py * t[5]
        if wkt is not None and lon.size:
            lon, lat = _to_wgs84(lon, lat, wkt)
    n, _, kind = cached_engine(directory, interpolation)._quiet_heights(lon, lat)
    height = raw[valid] * scale + offset
    shifted = height + n if direction == "ellipsoidal" else height - n
    shifted[kind == 0] = out_nodata
    out = np.full(raw.shape, out_nodata, dtype=np.float64)
    out[valid] = shifted
    if counts is not None:
        counts.append((int(np.count_nonzero(kind == 3)), int(kind.size)))
    if double:
        return out
    with np.errstate(over="ignore"):
        return out.astype(np.float32)


def convert_heights(da: _xr.DataArray, to: str, dir: Optional[PathLike] = None,
                    interpolation: str = "quadratic") -> _xr.DataArray:
    """DA's heights moved between the ellipsoid and the geoid, as `hovra dem`
    moves a raster's: TO "ellipsoidal" gives h = H + N, TO "orthometric"
    gives H = h - N, with N the geoid height (metres) at each pixel's centre.

    DA: a DataArray with dimensions x and y (others, such as band, are kept)
    and a coordinate system as rioxarray reads it (da.rio.crs, geographic or
    projected, any GDAL takes to WGS 84), or, without one, x and y
    coordinates in degrees (longitudes within +-360, latitudes within
    +-90). Pixel centres come from the raster's stored geotransform
    (rioxarray's GeoTransform, rotation included; a slice keeps its place in
    it), otherwise from the x and y coordinates. Raw values are taken as
    rioxarray.open_rasterio gives them: the attributes scale_factor and
    add_offset apply, and _FillValue marks no-data.
    DIR: the grid directory, as hovra.Engine takes it (default
    HOVRA_GRID_DIR), made absolute here; with Dask every worker must see it
    under that path.
    INTERPOLATION: "quadratic", "bilinear" or "bicubic", as hovra.Engine
    and `hovra dem --interpolation` take it.

    Returns a DataArray of DA's dimensions, coordinates and attributes
    (without scale_factor and add_offset; HOVRA_HEIGHTS says the
    direction, HOVRA_INTERPOLATION the interpolation), float32 (float64 when DA is), bit for bit what `hovra dem`
    writes: no-data (DA's _FillValue, or NaN) where DA has none and where a
    pixel lies nowhere on the Earth. A Dask-backed DA gives a lazy result
    chunked as DA, converted chunk by chunk when computed; otherwise warns
    with hovra.CoarseModelWarning when the built-in model answered any
    pixel (workers do not warn).

    Raises ValueError for another TO or INTERPOLATION, a DA without x and y dimensions, a
    coordinate system that is neither geographic nor projected, x and y
    that are not degrees without one, no DIR and no HOVRA_GRID_DIR; TypeError
    for values that are not real numbers; and, when computed, what
    hovra.Engine raises for DIR.
    """
    if to not in _DIRECTIONS:
        raise ValueError("to= takes 'ellipsoidal' or 'orthometric', not %r" % (to,))
    if not isinstance(da, _xr.DataArray):
        raise TypeError("convert_heights takes an xarray.DataArray, not %s" % type(da).__name__)
    missing = [d for d in ("x", "y") if d not in da.dims]
    if missing:
        raise ValueError("the DataArray has no dimension %s (its dimensions: %s)"
                         % (" or ".join(missing), ", ".join(map(str, da.dims))))
    refuse_unreal_dtype(da.dtype, "heights")
    if da.dtype.kind not in "iuf":
        raise TypeError("heights of dtype %s are not numbers" % da.dtype)
    _check_interpolation(interpolation)
    directory = grid_directory(dir)
    xs, ys, place = _locator(da)
    attrs = dict(da.attrs)
    scale = float(attrs.pop("scale_factor", 1.0))
    offset = float(attrs.pop("add_offset", 0.0))
    nodata = attrs.get("_FillValue")
    nodata = None if nodata is None else float(nodata)
    double = da.dtype == np.float64
    dtype = np.float64 if double else np.float32
    if nodata is not None:
        attrs["_FillValue"] = dtype(nodata)
    attrs["HOVRA_HEIGHTS"] = _DIRECTIONS[to]
    attrs["HOVRA_INTERPOLATION"] = interpolation
    settings = dict(directory=directory, interpolation=interpolation, direction=to, scale=scale, offset=offset,
                    nodata=nodata, double=double, **place)
    counts = None if _is_dask(da) else []
    out = _xr.apply_ufunc(_convert_block, da, xs, ys,
                          kwargs=dict(settings, counts=counts), dask="parallelized",
                          output_dtypes=[dtype], keep_attrs=False)
    out = out.transpose(*da.dims).assign_coords(da.coords)
    out.attrs = attrs
    out.encoding = {k: v for k, v in da.encoding.items()
                    if k not in ("scale_factor", "add_offset", "dtype", "_FillValue")}
    if counts:
        _warn_coarse(sum(c[0] for c in counts), sum(c[1] for c in counts), "pixels")
    return out


# --- heights at positions ---------------------------------------------------------------------


def _heights_block(lon, lat, *, directory, interpolation, counts=None):
    refuse_unreal_dtype(np.asarray(lon).dtype, "longitudes")
    refuse_unreal_dtype(np.asarray(lat).dtype, "latitudes")
    lon, lat = np.broadcast_arrays(np.asarray(lon), np.asarray(lat))
    n, slot, kind = cached_engine(directory, interpolation)._quiet_heights(lon, lat)
    if counts is not None:
        counts.append((int(np.count_nonzero(kind == 3)), int(kind.size)))
    return n, slot, kind


def heights(lon, lat, dir: Optional[PathLike] = None, interpolation: str = "quadratic"
            ) -> Tuple[_xr.DataArray, _xr.DataArray, _xr.DataArray]:
    """(N, slot, kind) at longitudes LON and latitudes LAT, as DataArrays.

    LON, LAT: DataArrays (or numbers) in degrees, broadcast by dimension
    name as xarray broadcasts (lon over x and lat over y give answers over
    y and x); the answers keep their coordinates. Values as Engine.heights
    gives them: N float64 in metres (NaN out of range), slot int32, kind
    uint8. Dask-backed inputs give lazy answers, computed chunk by chunk by
    each process's engine (the workers do not warn); otherwise warns with
    hovra.CoarseModelWarning when the built-in model answered any
    position. DIR, INTERPOLATION: as convert_heights takes them.

    Raises TypeError for complex, datetime64 or timedelta64 values;
    ValueError for another INTERPOLATION, for no DIR and no HOVRA_GRID_DIR; what hovra.Engine raises
    for DIR.
    """
    for values, role in ((lon, "longitudes"), (lat, "latitudes")):
        # A DataArray's own dtype: np.asarray would compute a Dask-backed one.
        dtype = values.dtype if hasattr(values, "dtype") else np.asarray(values).dtype
        refuse_unreal_dtype(dtype, role)
    _check_interpolation(interpolation)
    directory = grid_directory(dir)
    lazy = any(isinstance(v, _xr.DataArray) and _is_dask(v) for v in (lon, lat))
    counts = None if lazy else []
    answers = _xr.apply_ufunc(_heights_block, lon, lat,
                              kwargs=dict(directory=directory, interpolation=interpolation, counts=counts),
                              dask="parallelized", output_core_dims=[[], [], []],
                              output_dtypes=[np.float64, np.int32, np.uint8], keep_attrs=False)
    if counts:
        _warn_coarse(sum(c[0] for c in counts), sum(c[1] for c in counts), "positions")
    names = ("N", "slot", "kind")
    return tuple(a.rename(name) if isinstance(a, _xr.DataArray) else a
                 for a, name in zip(answers, names))
