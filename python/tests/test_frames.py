"""hovra.pandas and hovra.dask against hovra.Engine.heights, bit for bit: pandas
frames in this process, Dask arrays and DataFrames on a distributed
LocalCluster of two worker processes (loopback only, no dashboard), which the
tests shut down.

    PYTHONPATH=build/python python3 -m unittest -v test_frames   (in python/tests)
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
    import pandas as pd

    import hovra.pandas
except ImportError:  # pragma: no cover
    pd = None
try:
    import dask.array as da
    import dask.dataframe as dd
    import distributed

    import hovra.dask
except ImportError:  # pragma: no cover
    distributed = None


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


class Grids(unittest.TestCase):
    """Two overlapping grids, one with missing nodes, and positions on them,
    beside them (the built-in model), out of range and NaN."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="hovra-frames-test-")
        cls.dir = cls.tmp.name
        rng = np.random.default_rng(31)
        for name, args in {"G03U0001.G1": (60, 40, -80.0, 0.25, 30.0, 0.25, 4, 0.0),
                           "holes.g1": (40, 30, -78.0, 0.2, 32.0, 0.2, 4, 0.3)}.items():
            with open(os.path.join(cls.dir, name), "wb") as f:
                f.write(random_grid(rng, *args))
        cls.engine = hovra.Engine(cls.dir)
        n = 20000
        lon = np.concatenate([rng.uniform(-82.0, -64.0, n), rng.uniform(-400.0, 400.0, n // 10),
                              [np.nan, 180.0, -360.0, 360.0]])
        lat = np.concatenate([rng.uniform(28.0, 42.0, n), rng.uniform(-95.0, 95.0, n // 10),
                              [0.0, np.nan, 0.0, 90.0]])
        cls.lon, cls.lat = lon, lat
        cls.h = rng.uniform(-100.0, 4000.0, lon.size)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        ignore_the_coarse_model(self)

    def expected(self, lon, lat):
        return self.engine.heights(lon, lat)

    def frame(self):
        return pd.DataFrame({"name": ["p%d" % i for i in range(self.lon.size)],
                             "lon": self.lon, "lat": self.lat, "h": self.h},
                            index=np.arange(self.lon.size) * 3 + 7)

    def assert_heights_added(self, out, source, h=None, reverse=False):
        """OUT is SOURCE with N (and H or h) appended, values bit for bit."""
        n = self.expected(source["lon"].to_numpy(), source["lat"].to_numpy())[0]
        added = ["N"] if h is None else ["N", "h" if reverse else "H"]
        self.assertEqual(list(out.columns), list(source.columns) + added)
        pd.testing.assert_frame_equal(out[list(source.columns)], source)
        np.testing.assert_array_equal(bits(out["N"]), bits(n))
        if h is not None:
            given = source[h].to_numpy(dtype=np.float64)
            want = given + n if reverse else given - n
            np.testing.assert_array_equal(bits(out[added[1]]), bits(want))
        self.assertTrue(all(out[c].dtype == np.float64 for c in added))


@unittest.skipIf(pd is None, "pandas is not installed (Debian: python3-pandas)")
class Pandas(Grids):
    def test_columns_added_bit_for_bit(self):
        df = self.frame()
        for h, reverse in ((None, False), ("h", False), ("h", True)):
            with self.subTest(h=h, reverse=reverse):
                source = df.rename(columns={"h": "H"}) if reverse else df
                out = hovra.pandas.add_heights(source, h=None if h is None else
                                               ("H" if reverse else "h"), dir=self.dir,
                                               reverse=reverse, threads=3)
                self.assert_heights_added(out, source, None if h is None else
                                          ("H" if reverse else "h"), reverse)
        self.assertEqual(list(df.columns), ["name", "lon", "lat", "h"])  # left as it was

    def test_dtypes_missing_values_and_column_names(self):
        df = pd.DataFrame({"x": np.float32([-79.0, -78.5, 500.0]), "y": [31, 32, 33],
                           "z": pd.array([10.5, None, 1.0], dtype="Float64")})
        out = hovra.pandas.add_heights(df, lon="x", lat="y", h="z", dir=self.dir)
        n = self.engine.heights(np.float32([-79.0, -78.5, 500.0]), [31, 32, 33])[0]
        np.testing.assert_array_equal(bits(out["N"]), bits(n))
        np.testing.assert_array_equal(bits(out["H"]), bits([10.5 - n[0], np.nan, np.nan]))
        missing = pd.DataFrame({"lon": [-79.0, None], "lat": [31.0, 31.0]}, dtype=object)
        self.assertTrue(np.isnan(hovra.pandas.add_heights(missing, dir=self.dir)["N"][1]))

    def test_missing_values_of_every_kind_become_nan_answers(self):
        cases = [
            ("pd.NA", pd.NA), ("None", None), ("NaN", np.nan), ("pd.NaT", pd.NaT),
            ("float NaN in a numpy float", np.float64("nan")),
        ]
        for name, missing in cases:
            for role in ("lon", "lat", "h"):
                with self.subTest(name, role=role):
                    df = pd.DataFrame({"lon": [-79.0, -78.5, 10.0], "lat": [31.0, 32.0, 45.0],
                                       "h": [100.0, 200.0, 300.0]}, dtype=object)
                    df.loc[1, role] = missing
                    out = hovra.pandas.add_heights(df, h="h", kind=True, grid="grid",
                                                   dir=self.dir)
                    n = self.engine.heights([-79.0, -78.5, 10.0], [31.0, 32.0, 45.0])[0]
                    if role != "h":
                        n[1] = np.nan
                    np.testing.assert_array_equal(bits(out["N"]), bits(n))
                    want_h = np.array([100.0, np.nan if role == "h" else 200.0, 300.0]) - n
                    np.testing.assert_array_equal(bits(out["H"]), bits(want_h))
                    self.assertEqual(out["kind"].tolist(),
                                     [2, 0 if role != "h" else 2, 3])
                    self.assertEqual(out["grid"].tolist()[1] is None, role != "h")

    def test_kind_and_grid_columns(self):
        df = self.frame()
        names = [g.name for g in self.engine.grids()]
        _, slot, kind = self.expected(df["lon"].to_numpy(), df["lat"].to_numpy())
        cases = [
            ("kind", dict(kind=True), ["N", "kind"]),
            ("grid", dict(grid="grid"), ["N", "grid"]),
            ("both, with h", dict(h="h", kind=True, grid="answered by"),
             ["N", "H", "kind", "answered by"]),
            ("neither", dict(kind=False), ["N"]),
        ]
        for name, options, added in cases:
            with self.subTest(name):
                out = hovra.pandas.add_heights(df, dir=self.dir, **options)
                self.assertEqual(list(out.columns), list(df.columns) + added)
                if "kind" in added:
                    self.assertEqual(out["kind"].dtype, np.uint8)
                    np.testing.assert_array_equal(out["kind"].to_numpy(), kind)
                grid = options.get("grid")
                if grid is not None:
                    want = [names[s] if s >= 0 else None for s in slot]
                    self.assertEqual(out[grid].tolist(), want)
        coarse = hovra.pandas.add_heights(df, dir=self.dir, kind=True)
        filtered = coarse[coarse["kind"] == hovra.KIND_GRID]
        self.assertTrue(0 < len(filtered) < len(df))
        errors = [
            ("grid names an added column", dict(h="h", grid="H"), ValueError, "grid='H'"),
            ("grid names a column of the table", dict(grid="name"), ValueError, "'name'"),
            ("kind exists", dict(kind=True), ValueError, "'kind'"),
            ("kind is a name", dict(kind="k"), TypeError, "kind takes True or False"),
        ]
        for name, options, error, message in errors:
            with self.subTest(name):
                table = df.assign(kind=0) if name == "kind exists" else df
                with self.assertRaisesRegex(error, message):
                    hovra.pandas.add_heights(table, dir=self.dir, **options)

    def test_names_rename_the_added_columns(self):
        # A table that has an N (a northing, or an old N) gets the added
        # column under another name, or the call is refused naming names=.
        df = self.frame().assign(N=7.0)
        with self.assertRaisesRegex(ValueError, r"'N' that add_heights would add; names="):
            hovra.pandas.add_heights(df, h="h", dir=self.dir)
        renamed = hovra.pandas.add_heights(df, h="h", dir=self.dir,
                                           names={"N": "N_geoid", "H": "H_orth"})
        self.assertEqual(list(renamed.columns), list(df.columns) + ["N_geoid", "H_orth"])
        plain = hovra.pandas.add_heights(self.frame(), h="h", dir=self.dir)
        np.testing.assert_array_equal(bits(renamed["N_geoid"]), bits(plain["N"]))
        np.testing.assert_array_equal(bits(renamed["H_orth"]), bits(plain["H"]))
        self.assertEqual(renamed["N"].tolist(), [7.0] * len(df))
        errors = [
            ("a key that is no added column", dict(names={"H": "x"}), "renames the added N, not 'H'"),
            ("h without reverse", dict(h="h", names={"h": "x"}), "not 'h'"),
            ("two of one name", dict(h="h", names={"N": "M", "H": "M"}), "two added columns"),
            ("the name of kind", dict(kind=True, names={"N": "kind"}), "'kind'"),
            ("a name the table has", dict(names={"N": "lat"}), "'lat'"),
        ]
        for name, options, message in errors:
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, message):
                    hovra.pandas.add_heights(self.frame(), dir=self.dir, **options)

    def test_the_coarse_model_warning_names_the_callers_line(self):
        df = self.frame()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            line = sys._getframe().f_lineno + 1
            hovra.pandas.add_heights(df, dir=self.dir, threads=2)
        self.assertEqual([(w.category, w.filename, w.lineno) for w in caught],
                         [(hovra.CoarseModelWarning, __file__, line)])

    def test_errors(self):
        df = self.frame()
        with self.assertRaisesRegex(KeyError, "longitude"):
            hovra.pandas.add_heights(df, lon="longitude", dir=self.dir)
        with self.assertRaisesRegex(ValueError, "'N'"):
            hovra.pandas.add_heights(df.assign(N=0.0), dir=self.dir)
        with self.assertRaisesRegex(ValueError, "reverse"):
            hovra.pandas.add_heights(df, reverse=True, dir=self.dir)
        with self.assertRaises(ValueError):
            hovra.pandas.add_heights(df, lon="name", dir=self.dir)
        with self.assertRaises(FileNotFoundError):
            hovra.pandas.add_heights(df, dir=os.path.join(self.dir, "gone"))

    def test_columns_to_add_that_exist_under_several_levels(self):
        """With several column levels, ("N", ...) or ("H", ...) is the column
        that df["N"] or df["H"] would replace: refused as a flat N or H is."""
        def frame(columns):
            data = {c: np.float64([-79.0, -78.5]) if c[0] == "lon" else np.float64([31.0, 32.0])
                    for c in columns}
            return pd.DataFrame(data, columns=pd.MultiIndex.from_tuples(columns))

        base = [("lon", "deg"), ("lat", "deg"), ("h", "m")]
        cases = [
            ("N under a level", base + [("N", "observed")], None, "'N'"),
            ("H under a level", base + [("H", "levelled")], ("h", "m"), "'H'"),
            ("h under a level, reverse", [("lon", "deg"), ("lat", "deg"), ("H", "m"),
                                         ("h", "gps")], ("H", "m"), "'h'"),
            ("N deeper", base + [("N", "")], None, "'N'"),
        ]
        for name, columns, h, clash in cases:
            with self.subTest(name):
                df = frame(columns)
                with self.assertRaisesRegex(ValueError, clash):
                    hovra.pandas.add_heights(df, lon=("lon", "deg"), lat=("lat", "deg"), h=h,
                                             reverse=name.endswith("reverse"), dir=self.dir)
                if distributed is not None:
                    with self.assertRaisesRegex(ValueError, clash):
                        hovra.dask.add_heights(dd.from_pandas(df, npartitions=1),
                                               lon=("lon", "deg"), lat=("lat", "deg"), h=h,
                                               reverse=name.endswith("reverse"), dir=self.dir)
        df = frame(base + [("N2", "observed")])
        out = hovra.pandas.add_heights(df, lon=("lon", "deg"), lat=("lat", "deg"), h=("h", "m"),
                                       dir=self.dir)
        self.assertEqual(list(out.columns), list(df.columns) + [("N", ""), ("H", "")])
        pd.testing.assert_frame_equal(out[list(df.columns)], df)
        n = self.engine.heights([-79.0, -78.5], [31.0, 32.0])[0]
        np.testing.assert_array_equal(bits(out[("N", "")]), bits(n))

    def test_complex_and_date_columns_are_refused(self):
        cases = {
            "complex": pd.Series([-79.0 + 1j, -78.0]),
            "datetime64": pd.Series(pd.to_datetime(["2026-01-01", "2026-01-02"])),
            "timedelta64": pd.Series(pd.to_timedelta([1, 2], unit="s")),
            "datetime64 with a zone": pd.Series(pd.to_datetime(["2026-01-01", "2026-01-02"])
                                                .tz_localize("UTC")),
        }
        for name, series in cases.items():
            for role in ("lon", "h"):
                with self.subTest(name, role=role):
                    df = pd.DataFrame({"lon": [-79.0, -78.0], "lat": [31.0, 32.0],
                                       "h": [1.0, 2.0]}).assign(**{role: series})
                    with self.assertRaisesRegex(TypeError, "column '%s' of dtype" % role):
                        hovra.pandas.add_heights(df, h="h", dir=self.dir)

    def test_warns_when_the_coarse_model_answers(self):
        df = self.frame()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            hovra.pandas.add_heights(df, dir=self.dir)
            hovra.pandas.add_heights(df[(df.lon > -79) & (df.lon < -77) & (df.lat > 31) &
                                        (df.lat < 37)], dir=self.dir)
        self.assertEqual([w.category for w in caught], [hovra.CoarseModelWarning])

    def test_importing_hovra_imports_neither_pandas_nor_dask(self):
        child = subprocess.run(
            [sys.executable, "-c", "import sys, hovra; hovra.Engine(%r).heights(1.0, 2.0); "
             "print(sorted(m for m in sys.modules if m.split('.')[0] in "
             "('pandas', 'dask', 'distributed')))" % self.dir],
            capture_output=True, text=True, timeout=SECONDS)
        self.assertEqual((child.returncode, child.stdout.strip()), (0, "[]"), child.stderr)


@unittest.skipIf(distributed is None or pd is None,
                 "dask, distributed or pandas is not installed "
                 "(Debian: python3-dask python3-distributed python3-pandas)")
class Cluster(OnLocalCluster, Grids):
    def test_arrays_bit_for_bit_chunked_like_the_inputs(self):
        lon = self.lon[:20000].reshape(100, 200)
        lat = self.lat[:20000].reshape(100, 200)
        cases = {
            "2-D chunks": (da.from_array(lon, chunks=(30, 70)), da.from_array(lat, chunks=(30, 70))),
            "numpy and dask": (lon, da.from_array(lat, chunks=(50, 200))),
            "broadcast": (da.from_array(lon[:1, :], chunks=(1, 64)),
                          da.from_array(lat[:, :1], chunks=(25, 1))),
            "scalar lat": (da.from_array(self.lon, chunks=4096), 31.5),
            "float32 and int": (da.from_array(lon.astype(np.float32), chunks=(40, 40)),
                                da.from_array(np.int16(lat), chunks=(40, 40))),
        }
        kinds = set()
        for name, (x, y) in cases.items():
            with self.subTest(name):
                n, slot, kind = hovra.dask.heights(x, y, dir=self.dir)
                want = self.expected(np.asarray(x), np.asarray(y))
                got = self.compute(n, slot, kind)
                shape, chunks = da.broadcast_arrays(da.asarray(x), da.asarray(y))[0].shape, None
                self.assertEqual(n.shape, shape)
                if isinstance(x, da.Array) and x.shape == shape:
                    chunks = x.chunks
                if chunks is not None:
                    self.assertEqual(n.chunks, chunks)
                self.assertEqual((n.dtype, slot.dtype, kind.dtype),
                                 (np.dtype(np.float64), np.dtype(np.int32), np.dtype(np.uint8)))
                np.testing.assert_array_equal(bits(got[0]), bits(want[0]))
                np.testing.assert_array_equal(got[1], want[1])
                np.testing.assert_array_equal(got[2], want[2])
                kinds |= set(got[2].ravel().tolist())
        self.assertEqual(kinds, {0, 2, 3})  # grid, built-in and out of range
        with self.assertRaisesRegex(ValueError, "broadcast"):
            hovra.dask.heights(np.zeros(3), da.zeros(4, chunks=2), dir=self.dir)
        with self.assertRaises(ValueError):
            self.compute(hovra.dask.heights(da.from_array(np.array(["east"])), 1.0,
                                            dir=self.dir)[0])

    def test_arrays_of_unknown_chunk_sizes(self):
        """A Dask DataFrame's columns as arrays (chunks of unknown size): paired
        chunk by chunk, or against one number; what cannot be paired is a
        ValueError that says what to do."""
        df = self.frame()
        ddf = dd.from_pandas(df, npartitions=4)
        lon, lat = ddf["lon"].values, ddf["lat"].values
        self.assertTrue(np.isnan(lon.shape[0]))
        cases = {
            "two columns": ((lon, lat), (df["lon"].to_numpy(), df["lat"].to_numpy())),
            "against a number": ((lon, 31.5), (df["lon"].to_numpy(), 31.5)),
            "a number against": ((-79.0, lat), (-79.0, df["lat"].to_numpy())),
        }
        for name, ((x, y), (want_x, want_y)) in cases.items():
            with self.subTest(name):
                got = self.compute(*hovra.dask.heights(x, y, dir=self.dir))
                want = self.expected(want_x, want_y)
                np.testing.assert_array_equal(bits(got[0]), bits(want[0]))
                np.testing.assert_array_equal(got[1], want[1])
                np.testing.assert_array_equal(got[2], want[2])
        refused = {
            "other chunk counts": (lon, dd.from_pandas(df, npartitions=3)["lat"].values),
            "against a 2-D array": (lon, da.zeros((2, 3), chunks=1)),
        }
        for name, (x, y) in refused.items():
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, "unknown chunk sizes.*compute_chunk_sizes"):
                    hovra.dask.heights(x, y, dir=self.dir)
        with self.assertRaisesRegex(TypeError, "complex"):
            hovra.dask.heights(da.from_array(self.lon + 0j, chunks=1000), 31.0, dir=self.dir)

    def test_dataframes_bit_for_bit(self):
        df = self.frame()
        for h, reverse in ((None, False), ("h", False), ("H", True)):
            with self.subTest(h=h, reverse=reverse):
                source = df.rename(columns={"h": "H"}) if reverse else df
                ddf = dd.from_pandas(source, npartitions=5)
                out = hovra.dask.add_heights(ddf, h=h, dir=self.dir, reverse=reverse)
                self.assertEqual(list(out.columns), list(source.columns) +
                                 (["N"] if h is None else ["N", "h" if reverse else "H"]))
                self.assert_heights_added(self.compute(out)[0], source, h, reverse)
        with self.assertRaises(KeyError):
            hovra.dask.add_heights(dd.from_pandas(df, npartitions=2), lat="latitude",
                                   dir=self.dir)

    def test_dataframes_with_renamed_columns(self):
        df = self.frame().assign(N=7.0)
        ddf = dd.from_pandas(df, npartitions=3)
        with self.assertRaisesRegex(ValueError, "names="):
            hovra.dask.add_heights(ddf, dir=self.dir)
        out = hovra.dask.add_heights(ddf, h="h", dir=self.dir, names={"N": "N_geoid"})
        self.assertEqual(list(out.columns), list(df.columns) + ["N_geoid", "H"])
        want = hovra.pandas.add_heights(df, h="h", dir=self.dir, names={"N": "N_geoid"})
        pd.testing.assert_frame_equal(self.compute(out)[0], want)

    def test_dataframes_with_kind_grid_and_missing_values(self):
        df = self.frame()
        df["lon"] = df["lon"].astype(object)
        df.loc[df.index[::7], "lon"] = pd.NA
        df.loc[df.index[3::11], "lon"] = None
        ddf = dd.from_pandas(df, npartitions=4)
        out = hovra.dask.add_heights(ddf, h="h", kind=True, grid="grid", dir=self.dir)
        self.assertEqual(list(out.columns), list(df.columns) + ["N", "H", "kind", "grid"])
        self.assertEqual(out["kind"].dtype, np.uint8)
        got = self.compute(out)[0]
        want = hovra.pandas.add_heights(df, h="h", kind=True, grid="grid", dir=self.dir)
        pd.testing.assert_frame_equal(got, want)
        self.assertTrue(np.isnan(got["N"][df.index[::7]]).all())
        with self.assertRaisesRegex(ValueError, "'kind'"):
            hovra.dask.add_heights(ddf.assign(kind=1), kind=True, dir=self.dir)

    def test_masked_chunks_give_masked_answers(self):
        mask = np.zeros(self.lon.size, dtype=bool)
        mask[::5] = True
        lon = np.ma.masked_array(self.lon, mask=mask)
        n, slot, kind = hovra.dask.heights(da.from_array(lon, chunks=3000, asarray=False),
                                           da.from_array(self.lat, chunks=3000), dir=self.dir)
        got = self.compute(n, slot, kind)
        want = self.engine.heights(lon, self.lat)
        for answer, expected in zip(got, want):
            self.assertIsInstance(answer, np.ma.MaskedArray)
            np.testing.assert_array_equal(np.ma.getmaskarray(answer), mask)
            np.testing.assert_array_equal(np.ma.getdata(answer)[~mask].view(np.uint8),
                                          np.ma.getdata(expected)[~mask].view(np.uint8))

    def test_engines_travel_by_directory_and_load_once_per_worker(self):
        engine = hovra.Engine(self.dir)
        self.client.run(warnings.simplefilter, "ignore", hovra.CoarseModelWarning)
        workers = sorted(self.client.scheduler_info()["workers"])
        for worker in workers:
            future = self.client.submit(lambda e, x, y: e.heights(x, y)[0], engine, self.lon,
                                        self.lat, workers=[worker], pure=False)
            np.testing.assert_array_equal(bits(future.result(timeout=SECONDS)),
                                          bits(self.expected(self.lon, self.lat)[0]))
        first = self.client.run(lambda d: id(hovra.cached_engine(d)), self.dir)
        self.compute(hovra.dask.heights(da.from_array(self.lon, chunks=1000), 31.0,
                                        dir=self.dir)[0])
        self.assertEqual(self.client.run(lambda d: id(hovra.cached_engine(d)), self.dir), first)
        self.assertEqual(sorted(first), workers)

    def test_a_worker_that_cannot_see_the_directory(self):
        hidden = tempfile.mkdtemp(prefix="hovra-frames-hidden-")
        shutil.copy(os.path.join(self.dir, "G03U0001.G1"), hidden)
        n = hovra.dask.heights(da.from_array(self.lon, chunks=5000), self.lat[0], dir=hidden)[0]
        ddf = hovra.dask.add_heights(dd.from_pandas(self.frame(), npartitions=3), dir=hidden)
        shutil.rmtree(hidden)
        for collection in (n, ddf):
            with self.subTest(type(collection).__name__):
                with self.assertRaises(FileNotFoundError) as caught:
                    self.compute(collection)
                message = str(caught.exception)
                self.assertIn("hovra: the grid directory is not usable on", message)
                self.assertIn(hidden, message)
                self.assertRegex(message, r"process \d+")


if __name__ == "__main__":
    unittest.main()
