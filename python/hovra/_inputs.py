"""Checks on the values given as longitudes, latitudes and heights before
they are taken as float64: complex numbers and dates would convert in
silence (the imaginary part dropped, a date turned into a count of days)."""

from __future__ import annotations

import numpy as np

__all__ = ["refuse_unreal_dtype", "refuse_unreal"]

# numpy's dtype kinds that are numbers but not degrees or metres: complex,
# datetime64 and timedelta64.
_REFUSED_KINDS = {"c": "complex", "M": "datetime64", "m": "timedelta64"}


def refuse_unreal_dtype(dtype, role: str) -> None:
    """Raises TypeError when DTYPE (a numpy, pandas or Dask dtype) is complex,
    datetime64 or timedelta64; ROLE names the values in the message."""
    kind = getattr(dtype, "kind", None)
    if kind in _REFUSED_KINDS:
        raise TypeError("%s of dtype %s: %s values are not degrees or metres; give real "
                        "numbers" % (role, dtype, _REFUSED_KINDS[kind]))


def refuse_unreal(values, role: str) -> None:
    """refuse_unreal_dtype for VALUES (an array, a sequence or a number)."""
    dtype = getattr(values, "dtype", None)
    if dtype is None:
        if isinstance(values, (float, int)):
            return
        dtype = np.asarray(values).dtype
    refuse_unreal_dtype(dtype, role)
