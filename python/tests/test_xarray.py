"""hovra.xarray against `hovra dem` and hovra.Engine, bit for bit: GeoTIFFs
written here, opened with rioxarray (whole and in Dask chunks, in this
process and on a LocalCluster of two worker processes on loopback, shut down
after), DataArrays in degrees without a coordinate system, and heights at
positions broadcast by name.

    PYTHONPATH=build/python HOVRA_COMMAND=build/hovra python3 -m unittest -v test_xarray
    (in python/tests)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

import numpy as np

import hovra
from local_cluster import SECONDS, OnLocalCluster
from test_hovra import ignore_the_coarse_model, random_grid

try:
    import rasterio
    import rioxarray
    import xarray as xr
    from rasterio.transform import Affine

    import hovra.xarray
except ImportError:  # pragma: no cover
    rioxarray = None
try:
    import dask.array as da
    import distributed
except ImportError:  # pragma: no cover
    distributed = None

COMMAND = os.environ.get("HOVRA_COMMAND")

# name: (CRS, geotransform, dtype, no-data, scale and offset)
RASTERS = {
    "degrees float32": ("EPSG:4326", (-81.0, 0.013, 0.0, 41.0, 0.0, -0.011), "float32", -9999.0,
                        None),
    "web mercator int16 scaled": ("EPSG:3857", (-8.9e6, 1500.0, 0.0, 5.0e6, 0.0, -1300.0),
                                  "int16", -32768, (0.5, 10.0)),
    "UTM rotated float64": ("EPSG:32617", (300000.0, 1000.0, 200.0, 4500000.0, 150.0, -1000.0),
                            "float64", None, None),
    "NaN no-data, south up": ("EPSG:4326", (-79.0, 0.02, 0.0, 30.5, 0.0, 0.017), "float32",
                              float("nan"), None),
    "beyond the Earth in part": ("EPSG:4326", (-80.0, 2.0, 0.0, 100.0, 0.0, -1.0), "uint16",
                                 None, None),
}


def bits(values):
    values = np.ascontiguousarray(values)
    return values.view(np.uint32 if values.dtype == np.float32 else np.uint64)


@unittest.skipIf(rioxarray is None or distributed is None,
                 "xarray, rioxarray, dask or distributed is not installed (Debian: python3-xarray "
                 "python3-rioxarray python3-dask python3-distributed)")
class Rasters(unittest.TestCase):
    """One grid with missing nodes, and GeoTIFFs over it and beside it (the
    built-in model answers there) with `hovra dem`'s outputs."""

    @classmethod
    def setUpClass(cls):
        if not COMMAND:
            raise unittest.SkipTest("HOVRA_COMMAND names no built hovra")
        cls.tmp = tempfile.TemporaryDirectory(prefix="hovra-xarray-test-")
        cls.dir = os.path.join(cls.tmp.name, "grids")
        os.mkdir(cls.dir)
        rng = np.random.default_rng(32)
        with open(os.path.join(cls.dir, "G03U0001.G1"), "wb") as f:
            f.write(random_grid(rng, 60, 40, -80.0, 0.25, 30.0, 0.25, 4, 0.1))
        cls.rasters, cls.dem = {}, {}
        for name, (crs, gt, dtype, nodata, scaling) in RASTERS.items():
            path = os.path.join(cls.tmp.name, "%s.tif" % name.replace(" ", "-"))
            data = rng.uniform(-100.0, 3000.0, (130, 170)).astype(dtype)
            if nodata is not None:
                data[rng.random(data.shape) < 0.1] = nodata
            with rasterio.open(path, "w", driver="GTiff", width=170, height=130, count=1,
                               dtype=dtype, crs=crs, transform=Affine.from_gdal(*gt),
                               nodata=nodata, tiled=True, blockxsize=64, blockysize=64) as f:
                f.write(data, 1)
                if scaling:
                    f.scales, f.offsets = (scaling[0],), (scaling[1],)
            cls.rasters[name] = path
            for to in ("ellipsoidal", "orthometric"):
                out = path[:-4] + "-" + to + ".tif"
                subprocess.run([COMMAND, "dem", path, out, "--to", to, "--dir", cls.dir,
                                "--quiet"], check=True, capture_output=True, timeout=SECONDS)
                with rasterio.open(out) as f:
                    cls.dem[name, to] = f.read(1)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        ignore_the_coarse_model(self)

    def assert_dem(self, got, name, to):
        want = self.dem[name, to]
        self.assertEqual(got.dtype, want.dtype)
        np.testing.assert_array_equal(bits(np.asarray(got)[0]), bits(want))


class InThisProcess(Rasters):
    def test_equals_hovra_dem_whole_and_in_chunks(self):
        for name, path in self.rasters.items():
            for chunks in (None, (1, 50, 70), (1, 130, 1)):
                for to in ("ellipsoidal", "orthometric"):
                    with self.subTest(name, chunks=chunks, to=to):
                        source = rioxarray.open_rasterio(path, chunks=chunks)
                        got = hovra.xarray.convert_heights(source, to=to, dir=self.dir)
                        self.assertEqual(got.dims, source.dims)
                        self.assertEqual(got.chunks, source.chunks)
                        self.assertEqual(got.rio.crs, source.rio.crs)
                        self.assertIn(to, got.attrs["HOVRA_HEIGHTS"])
                        self.assertNotIn("scale_factor", got.attrs)
                        self.assert_dem(got.compute(), name, to)

    def test_each_interpolation_equals_hovra_dem_with_it(self):
        name = "NaN no-data, south up"  # within the grid: not the built-in model
        path = self.rasters[name]
        for interpolation in ("bilinear", "bicubic"):
            with self.subTest(interpolation):
                out = os.path.join(self.tmp.name, "interpolated-%s.tif" % interpolation)
                subprocess.run([COMMAND, "dem", path, out, "--to", "ellipsoidal", "--dir",
                                self.dir, "--quiet", "--interpolation", interpolation],
                               check=True, capture_output=True, timeout=SECONDS)
                with rasterio.open(out) as f:
                    want = f.read(1)
                source = rioxarray.open_rasterio(path, chunks=(1, 50, 70))
                got = hovra.xarray.convert_heights(source, to="ellipsoidal", dir=self.dir,
                                                   interpolation=interpolation)
                self.assertEqual(got.attrs["HOVRA_INTERPOLATION"], interpolation)
                np.testing.assert_array_equal(bits(np.asarray(got.compute())[0]), bits(want))
                # The default is not the same model: the test can tell them apart.
                self.assertFalse(np.array_equal(bits(want), bits(self.dem[name, "ellipsoidal"])))
        with self.assertRaises(ValueError):
            hovra.xarray.convert_heights(rioxarray.open_rasterio(path), to="ellipsoidal",
                                         dir=self.dir, interpolation="cubic")

    def test_a_slice_keeps_its_place(self):
        name = "web mercator int16 scaled"
        source = rioxarray.open_rasterio(self.rasters[name], chunks=(1, 40, 40))
        part = source.isel(x=slice(33, 120), y=slice(7, 101))
        got = hovra.xarray.convert_heights(part, to="orthometric", dir=self.dir).values[0]
        want = self.dem[name, "orthometric"][7:101, 33:120]
        np.testing.assert_array_equal(bits(got), bits(want))

    def test_stays_lazy_until_computed(self):
        source = rioxarray.open_rasterio(self.rasters["degrees float32"], chunks=(1, 64, 64))
        gone = os.path.join(self.tmp.name, "not yet")
        lazy = hovra.xarray.convert_heights(source, to="ellipsoidal", dir=gone)
        self.assertIsInstance(lazy.data, da.Array)
        os.mkdir(gone)
        self.addCleanup(os.rmdir, gone)
        shutil.copy(os.path.join(self.dir, "G03U0001.G1"), gone)
        self.addCleanup(os.remove, os.path.join(gone, "G03U0001.G1"))
        self.assert_dem(lazy.compute(), "degrees float32", "ellipsoidal")

    def test_degrees_without_a_coordinate_system(self):
        rng = np.random.default_rng(5)
        lon = np.linspace(-82.0, -64.0, 90)
        lat = np.linspace(42.0, 28.0, 70)
        values = rng.uniform(0.0, 2000.0, (70, 90)).astype(np.float32)
        source = xr.DataArray(values, dims=("y", "x"), coords={"x": lon, "y": lat})
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            got = hovra.xarray.convert_heights(source, to="orthometric", dir=self.dir)
        self.assertEqual([w.category for w in caught], [hovra.CoarseModelWarning])
        n = hovra.Engine(self.dir).heights(lon[np.newaxis, :], lat[:, np.newaxis])[0]
        np.testing.assert_array_equal(bits(got.values),
                                      bits((values.astype(np.float64) - n).astype(np.float32)))
        np.testing.assert_array_equal(got.x, lon)

    def test_refusals(self):
        grid = xr.DataArray(np.zeros((3, 4)), dims=("y", "x"),
                            coords={"x": [1.0, 2.0, 3.0, 4.0], "y": [1.0, 2.0, 3.0]})
        metres = grid.assign_coords(x=[1e5, 2e5, 3e5, 4e5])
        cases = [
            ("another direction", grid, "geoid", ValueError, "ellipsoidal"),
            ("no x dimension", grid.rename(x="lon"), "orthometric", ValueError, "dimension x"),
            ("not degrees", metres, "orthometric", ValueError, "not degrees"),
            ("units not degrees", grid.assign_coords(x=grid.x.assign_attrs(units="m")),
             "orthometric", ValueError, "not degrees"),
            ("complex", grid.astype(np.complex64), "orthometric", TypeError, "complex"),
            ("dates", grid.astype("M8[s]"), "orthometric", TypeError, "datetime64"),
            ("text", grid.astype(str), "orthometric", TypeError, "not numbers"),
            ("vertical only", grid.rio.write_crs("EPSG:5773"), "orthometric", ValueError,
             "neither geographic nor projected"),
            ("a geotransform that places nothing",
             metres.rio.write_crs("EPSG:3857").rio.write_transform(
                 Affine.from_gdal(0.0, 1.0, 2.0, 0.0, 1.0, 2.0)), "orthometric", ValueError,
             "does not place its pixels"),
        ]
        for name, source, to, error, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(error, message):
                    hovra.xarray.convert_heights(source, to=to, dir=self.dir)

    def test_heights_broadcast_by_name_and_keep_coordinates(self):
        lon = xr.DataArray(np.linspace(-85.0, -60.0, 40), dims="x",
                           coords={"x": np.arange(40) * 10.0})
        lat = xr.DataArray(np.linspace(45.0, 25.0, 30), dims="y",
                           coords={"y": np.arange(30) * -10.0, "zone": ("y", np.arange(30) % 3)})
        engine = hovra.Engine(self.dir)
        want = engine.heights(lon.values[np.newaxis, :], lat.values[:, np.newaxis])
        for name, (x, y) in {"in memory": (lon, lat),
                             "dask": (lon.chunk(7), lat.chunk(11))}.items():
            with self.subTest(name):
                n, slot, kind = hovra.xarray.heights(x, y, dir=self.dir)
                self.assertEqual(n.chunks is not None, name == "dask")  # lazy until computed
                self.assertEqual(set(n.dims), {"x", "y"})
                n, slot, kind = (a.transpose("y", "x") for a in (n, slot, kind))
                self.assertEqual((n.name, slot.dtype, kind.dtype),
                                 ("N", np.dtype(np.int32), np.dtype(np.uint8)))
                np.testing.assert_array_equal(n.y, lat.y)
                np.testing.assert_array_equal(n.zone, lat.zone)
                np.testing.assert_array_equal(n.x, lon.x)
                np.testing.assert_array_equal(bits(n.values), bits(want[0]))
                np.testing.assert_array_equal(slot.values, want[1])
                np.testing.assert_array_equal(kind.values, want[2])
        with self.assertRaisesRegex(TypeError, "complex"):
            hovra.xarray.heights(lon + 0j, lat, dir=self.dir)

    def test_importing_hovra_imports_neither_xarray_nor_rioxarray(self):
        child = subprocess.run(
            [sys.executable, "-c", "import sys, hovra; hovra.Engine(%r).heights(1.0, 2.0); "
             "print(sorted(m for m in sys.modules if m.split('.')[0] in "
             "('xarray', 'rioxarray', 'rasterio', 'pyproj')))" % self.dir],
            capture_output=True, text=True, timeout=SECONDS)
        self.assertEqual((child.returncode, child.stdout.strip()), (0, "[]"), child.stderr)


@unittest.skipIf(distributed is None, "dask or distributed is not installed "
                 "(Debian: python3-dask python3-distributed)")
class OnACluster(OnLocalCluster, Rasters):
    def test_equals_hovra_dem_chunk_by_chunk_on_worker_processes(self):
        for name, path in self.rasters.items():
            for to in ("ellipsoidal", "orthometric"):
                with self.subTest(name, to=to):
                    source = rioxarray.open_rasterio(path, chunks=(1, 45, 60), lock=False)
                    lazy = hovra.xarray.convert_heights(source, to=to, dir=self.dir)
                    self.assert_dem(self.compute(lazy)[0], name, to)
        # The chunks were converted in the workers, each with its engine.
        engines = self.client.run(lambda d: any(key[0] == d for key in hovra._engine._cache),
                                  self.dir)
        self.assertIn(True, engines.values())


if __name__ == "__main__":
    unittest.main()
