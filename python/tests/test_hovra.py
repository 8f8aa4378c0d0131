"""The Python module hovra against the C library, bit for bit, and its interface.

Run by CTest with PYTHONPATH naming the built module's folder and
HOVRA_LIBRARY the built libhovra32.so, which each test copies next to its
fixture grids and loads through ctypes, so that the library catalogues the
same directory as the module's engine:

    PYTHONPATH=build/python HOVRA_LIBRARY=build/libhovra32.so \\
        python3 -m unittest discover -s python/tests -v
"""

import ctypes
import importlib
import inspect
import os
import pickle
import shutil
import struct
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import types
import unittest
import warnings

import numpy as np

import hovra

NO_VALUE = 0x7FFF


def zoned_grid_bytes(columns, rows, lon_origin, lon_step, lat_origin, lat_step, bases, cells):
    """A zoned grid file: "GEOID", the header at 64, the zone table at 4C + 8,
    then (C + 1) int16 cells per row from the south."""
    prefix = 4 * columns + 8
    head = bytearray(max(prefix, 96))
    head[0:5] = b"GEOID"
    struct.pack_into("<iiiffffi", head, 64, columns, rows, 0, lon_origin, lon_step,
                     lat_origin, lat_step, 0)
    del head[prefix:]
    zones = struct.pack("<i", len(bases)) + struct.pack("<%df" % len(bases), *bases)
    return bytes(head) + zones + struct.pack("<i", 0) + cells.astype("<i2").tobytes()


def random_grid(rng, columns, rows, lon_origin, lon_step, lat_origin, lat_step, zones=4,
                holes=0.0):
    bases = (rng.integers(-10000, 10000, zones) * 0.01).astype(np.float32).tolist()
    cells = rng.integers(-30000, 30001, (rows, columns + 1)).astype(np.int16)
    if holes:
        cells[:, :columns][rng.random((rows, columns)) < holes] = NO_VALUE
    return zoned_grid_bytes(columns, rows, lon_origin, lon_step, lat_origin, lat_step, bases,
                            cells)


def ignore_the_coarse_model(test):
    """Silences hovra.CoarseModelWarning until TEST ends."""
    quiet = warnings.catch_warnings()
    quiet.__enter__()
    test.addCleanup(quiet.__exit__, None, None, None)
    warnings.simplefilter("ignore", hovra.CoarseModelWarning)


class CLibrary:
    """The built shared library, copied into `directory` and loaded from there."""

    def __init__(self, directory):
        source = os.environ.get("HOVRA_LIBRARY")
        if not source:
            raise unittest.SkipTest("HOVRA_LIBRARY names no built libhovra32.so")
        path = os.path.join(directory, os.path.basename(source))
        shutil.copyfile(source, path)
        self.library = ctypes.CDLL(path)
        self.library.GetDirGeoHt.restype = ctypes.c_int32
        self.library.GetDirGeoHt.argtypes = [ctypes.c_double, ctypes.c_double,
                                             ctypes.POINTER(ctypes.c_double),
                                             ctypes.POINTER(ctypes.c_ubyte)]
        self.library.hovra_init_new()

    def lookup(self, lons, lats):
        height = ctypes.c_double()
        kind = ctypes.c_ubyte()
        heights = np.empty(len(lons))
        slots = np.empty(len(lons), dtype=np.int32)
        kinds = np.empty(len(lons), dtype=np.uint8)
        get = self.library.GetDirGeoHt
        for i, (lon, lat) in enumerate(zip(lons.tolist(), lats.tolist())):
            kind.value = 0
            slots[i] = get(lon, lat, ctypes.byref(height), ctypes.byref(kind))
            heights[i] = height.value
            kinds[i] = kind.value if slots[i] >= 0 else 0
        return heights, slots, kinds


def near(rng, values):
    """Each value as it is, a float step or half a step either way, or a little off."""
    values = np.asarray(values, dtype=np.float64)
    f = values.astype(np.float32)
    up = np.nextafter(f, np.float32(np.inf)).astype(np.float64)
    down = np.nextafter(f, np.float32(-np.inf)).astype(np.float64)
    f = f.astype(np.float64)
    choices = np.stack([values, up, down, f + 0.45 * (up - f), f - 0.45 * (f - down),
                        values + 1e-9, values - 1e-9])
    return choices[rng.integers(0, len(choices), len(values)), np.arange(len(values))]


class Fixtures(unittest.TestCase):
    """A directory of grids that reach every path: a plain grid, one with
    missing nodes, one across the 180-degree meridian, one whose spacing
    the coverage test's rounding outreaches, and one cut short."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="hovra-python-test-")
        cls.dir = cls.tmp.name
        rng = np.random.default_rng(2026)
        grids = {
            "G03U0001.G1": (60, 40, -80.0, 0.25, 30.0, 0.25, 4, 0.0),
            "G03A0002.G1": (101, 61, -82.0, 0.1, 29.0, 0.1, 9, 0.0),
            "holes.g1": (40, 30, 10.0, 0.2, 40.0, 0.2, 4, 0.3),
            "wrap.g1": (41, 25, 170.0, 0.5, -20.0, 0.5, 16, 0.02),
            "tiny.g1": (24, 10, 60.0, 1e-30, -30.0, 1e-30, 1, 0.0),
        }
        for name, (c, r, x, dx, y, dy, zones, holes) in grids.items():
            with open(os.path.join(cls.dir, name), "wb") as f:
                f.write(random_grid(rng, c, r, x, dx, y, dy, zones, holes))
        short = random_grid(rng, 24, 12, 100.0, 1.0, 40.0, 1.0, 1)
        with open(os.path.join(cls.dir, "short.g1"), "wb") as f:
            f.write(short[: len(short) - 2 * 25 * 4 - 7])
        with open(os.path.join(cls.dir, "gridfile.pm1"), "wb") as f:
            f.write(b"G03U0001.G1>Test region\nwrap.g1>Across 180\n")
        cls.library = CLibrary(cls.dir)
        cls.engine = hovra.Engine(cls.dir)
        cls.positions = cls.make_positions(np.random.default_rng(7), 200000)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        # The positions reach the built-in model on purpose.
        ignore_the_coarse_model(self)

    @classmethod
    def make_positions(cls, rng, count):
        parts = []
        # Around each grid, and on its edges and node lines.
        for grid in cls.engine.grids()[:-1]:
            west, east, south, north = grid.west, grid.east, grid.south, grid.north
            width, height = min(east - west, 400.0), min(north - south, 200.0)
            n = count // 16
            parts.append((west + width * (1.2 * rng.random(n) - 0.1),
                          south + height * (1.2 * rng.random(n) - 0.1)))
            edges_x = rng.choice([west, east, west + grid.lon_step * rng.integers(0, grid.columns)],
                                 n)
            edges_y = rng.choice([south, north,
                                  south + grid.lat_step * rng.integers(0, grid.rows)], n)
            parts.append((near(rng, edges_x), south + height * rng.random(n)))
            parts.append((west + width * rng.random(n), near(rng, edges_y)))
        # Across the meridian, +-360 degrees, anywhere, out of range, NaN.
        n = count // 10
        parts.append((near(rng, rng.choice([180.0, -180.0, 179.75, -179.75, 170.0], n)),
                      -20.0 + 12.0 * rng.random(n)))
        parts.append((rng.uniform(-190.0, -160.0, n) + 360.0 * rng.integers(-1, 1, n),
                      rng.uniform(-21.0, -7.0, n)))
        parts.append((rng.uniform(-400.0, 400.0, n), rng.uniform(-95.0, 95.0, n)))
        specials = np.array([np.nan, np.inf, -np.inf, 360.0, -360.0, 360.0000001, 180.0, -180.0,
                             90.0, -90.0, 90.0000001, -0.0, 0.0])
        parts.append((rng.choice(specials, n), rng.choice(specials, n) * 0.5))
        lon = np.concatenate([p[0] for p in parts])
        lat = np.concatenate([p[1] for p in parts])
        order = rng.permutation(len(lon))
        return lon[order], lat[order]


class MatchesTheCLibrary(Fixtures):
    def assert_same(self, got, expected):
        height, slot, kind = got
        want_height, want_slot, want_kind = expected
        np.testing.assert_array_equal(slot, want_slot)
        np.testing.assert_array_equal(kind, want_kind)
        answered = want_slot >= 0
        # Bit for bit where the library answers; NaN where it gives slot -1.
        np.testing.assert_array_equal(height[answered].view(np.uint64),
                                      want_height[answered].view(np.uint64))
        self.assertTrue(np.isnan(height[~answered]).all())

    def test_heights_bit_for_bit_on_every_kind_of_position(self):
        lon, lat = self.positions
        expected = self.library.lookup(lon, lat)
        for threads in (1, 4, 0):
            with self.subTest(threads=threads):
                self.assert_same(self.engine.heights(lon, lat, threads=threads), expected)
        slots = expected[1]
        kinds = expected[2]
        # The positions reach every grid, the built-in model and the range check.
        self.assertEqual(set(slots[kinds == hovra.KIND_GRID]), set(range(6)))
        self.assertGreater((kinds == hovra.KIND_BUILT_IN).sum(), 1000)
        self.assertGreater((slots < 0).sum(), 1000)

    def test_height_of_one_position(self):
        lon, lat = self.positions
        expected = self.library.lookup(lon[:2000], lat[:2000])
        for i in range(2000):
            if expected[1][i] < 0:
                with self.assertRaises(ValueError):
                    self.engine.height(lon[i], lat[i])
                continue
            height, slot, kind = self.engine.height(lon[i], lat[i])
            self.assertEqual(struct.pack("<d", height), struct.pack("<d", expected[0][i]))
            self.assertEqual((slot, kind), (expected[1][i], expected[2][i]))

    def test_grids_are_the_table(self):
        grids = self.engine.grids()
        names = [g.name for g in grids]
        self.assertEqual(names, ["G03U0001.G1", "G03A0002.G1", "holes.g1", "short.g1",
                                 "tiny.g1", "wrap.g1", "built_in geo"])
        self.assertEqual([g.slot for g in grids], list(range(7)))
        self.assertEqual(grids[-1].kind, "built-in")
        self.assertFalse(grids[-1].loaded)
        first = grids[0]
        self.assertEqual((first.kind, first.columns, first.rows, first.zones),
                         ("grid", 60, 40, 4))
        self.assertEqual((first.west, first.south, first.lon_step), (-80.0, 30.0, 0.25))
        self.assertEqual(first.east, -80.0 + 59 * 0.25)
        self.assertEqual(first.description, "Test region")
        self.assertEqual(grids[5].description, "Across 180")
        self.assertTrue(all(g.loaded for g in grids[:-1]))
        self.assertEqual(first.held_nodes, 60 * 40)
        self.assertLess(grids[3].held_nodes, 24 * 12)  # the short file
        self.assertIn("G03U0001.G1", repr(first))
        self.assertEqual(self.engine.passed_over(), [])
        self.assertTrue(self.engine.directory.startswith(self.dir))


    def test_grids_tell_what_the_command_line_tells(self):
        """Every row of hovra grids, the built-in model's included (its own
        37 x 19 nodes every 10 degrees and its description), as hovra.Grid
        tells it."""
        cli = os.environ.get("HOVRA_CLI")
        if not cli:
            self.skipTest("HOVRA_CLI names no built hovra")
        listing = subprocess.run([cli, "grids", "--dir", self.dir, "--format", "tsv"],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        rows = [line.split("\t") for line in listing.stdout.splitlines()]
        header, rows = rows[0], rows[1:]
        grids = self.engine.grids()
        self.assertEqual(len(rows), len(grids))
        for row, grid in zip(rows, grids):
            with self.subTest(grid.name):
                field = dict(zip(header, row))
                self.assertEqual((field["name"], field["kind"], field["zones"],
                                  field["description"]),
                                 (grid.name, grid.kind, str(grid.zones), grid.description))
                self.assertEqual(field["size"], "%dx%d" % (grid.columns, grid.rows))
                self.assertEqual(float(np.float32(field["lon step"])), grid.lon_step)
                self.assertEqual(float(np.float32(field["lat step"])), grid.lat_step)
                self.assertEqual((float(field["west"]), float(field["south"])),
                                 (grid.west, grid.south))
        built_in = grids[-1]
        self.assertEqual((built_in.columns, built_in.rows, built_in.lon_step, built_in.lat_step),
                         (37, 19, 10.0, 10.0))
        self.assertEqual((built_in.west, built_in.south, built_in.east, built_in.north),
                         (-180.0, -90.0, 180.0, 90.0))
        self.assertIn("10-degree", built_in.description)


class Interface(Fixtures):
    def test_shapes_broadcast_and_array_likes(self):
        lon, lat = self.positions
        flat = self.engine.heights(lon[:600], lat[:600])
        grid = self.engine.heights(lon[:600].reshape(20, 30), lat[:600].reshape(20, 30))
        for a, b in zip(flat, grid):
            self.assertEqual(b.shape, (20, 30))
            np.testing.assert_array_equal(a, b.ravel())
        height, slot, kind = self.engine.heights([-79.0, -78.5, -78.0], 31.0)
        self.assertEqual((height.dtype, slot.dtype, kind.dtype),
                         (np.dtype(np.float64), np.dtype(np.int32), np.dtype(np.uint8)))
        self.assertEqual(height.shape, (3,))
        self.assertTrue((kind == hovra.KIND_GRID).all())
        np.testing.assert_array_equal(
            self.engine.heights(np.float32([-79.0]), [31])[0],
            self.engine.heights([float(np.float32(-79.0))], [31.0])[0])
        scalar = self.engine.heights(-79.0, 31.0)
        self.assertEqual(scalar[0].shape, ())
        empty = self.engine.heights([], [])
        self.assertEqual(empty[0].shape, (0,))
        strided = lon[:1000:3], lat[:1000:3]
        np.testing.assert_array_equal(self.engine.heights(*strided)[1],
                                      self.engine.heights(strided[0].copy(), strided[1].copy())[1])

    def test_errors_are_python_exceptions(self):
        with self.assertRaises(FileNotFoundError):
            hovra.Engine(os.path.join(self.dir, "no such directory"))
        with self.assertRaises(NotADirectoryError):
            hovra.Engine(os.path.join(self.dir, "G03U0001.G1"))
        with self.assertRaises(ValueError):
            self.engine.heights([1.0, 2.0], [1.0, 2.0, 3.0])
        with self.assertRaises(ValueError):
            self.engine.heights(["east"], [1.0])
        with self.assertRaises(ValueError):
            self.engine.heights([1.0], [1.0], threads=-1)
        with self.assertRaises(TypeError):
            self.engine.heights([1.0], [1.0], threads="many")
        with self.assertRaises(ValueError):
            self.engine.height(0.0, 95.0)
        with self.assertRaises(ValueError):
            self.engine.height(float("nan"), 0.0)

    def test_threads_give_the_same_answers(self):
        lon, lat = self.positions
        one = self.engine.heights(lon, lat, threads=1)
        many = self.engine.heights(lon, lat, threads=7)
        for a, b in zip(one, many):
            np.testing.assert_array_equal(a.view(np.uint8), b.view(np.uint8))

    def test_the_batch_releases_the_gil(self):
        lon = np.tile(self.positions[0], 20)
        lat = np.tile(self.positions[1], 20)
        done = threading.Event()
        ticks = [0]

        def tick():
            while not done.is_set():
                ticks[0] += 1
                time.sleep(0)

        ticker = threading.Thread(target=tick)
        ticker.start()
        try:
            before = ticks[0]
            start = time.perf_counter()
            self.engine.heights(lon, lat)
            seconds = time.perf_counter() - start
            during = ticks[0] - before
        finally:
            done.set()
            ticker.join()
        # While the batch of 4 million positions runs, the other thread runs too.
        self.assertGreater(during, 20, "%d ticks in %.3f s" % (during, seconds))

    def test_module_constants(self):
        self.assertIn(hovra.instruction_set(), ("AVX3", "AVX3_DL", "AVX2", "SSE4", "SSSE3",
                                                "scalar"))
        self.assertEqual((hovra.KIND_EMPTY, hovra.KIND_GRID, hovra.KIND_BUILT_IN), (0, 2, 3))
        self.assertRegex(hovra.__version__, r"^\d+\.\d+\.\d+$")


def run_limited(test, script):
    """Runs SCRIPT in a new interpreter that finds this hovra; returns the
    completed process (its output as text)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(os.path.dirname(os.path.dirname(hovra.__file__))
                                        .split(os.pathsep) + [env.get("PYTHONPATH", "")])
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], env=env,
                          capture_output=True, text=True, timeout=120)


class Package(Fixtures):
    def test_default_directory_from_the_environment(self):
        variable = hovra.GRID_DIRECTORY_VARIABLE
        self.assertEqual(variable, "HOVRA_GRID_DIR")
        saved = os.environ.get(variable)
        self.addCleanup(lambda: os.environ.pop(variable, None) if saved is None
                        else os.environ.__setitem__(variable, saved))
        os.environ[variable] = self.dir
        self.assertEqual(hovra.Engine().directory, self.engine.directory)
        empty = tempfile.mkdtemp(dir=self.dir)
        # An explicit directory wins over the variable.
        self.assertEqual(len(hovra.Engine(empty).grids()), 1)
        os.environ[variable] = os.path.join(self.dir, "gone")
        with self.assertRaisesRegex(FileNotFoundError, variable):
            hovra.Engine()
        os.environ[variable] = os.path.join(self.dir, "G03U0001.G1")
        with self.assertRaisesRegex(NotADirectoryError, variable):
            hovra.Engine()
        for unset in ("", None):
            if unset is None:
                del os.environ[variable]
            else:
                os.environ[variable] = unset
            with self.assertRaisesRegex(ValueError, variable):
                hovra.Engine()

    def test_paths_with_a_nul_and_path_like_ones(self):
        for path in (self.dir + "\0typo", os.path.join(self.dir, "x\0")):
            with self.assertRaisesRegex(ValueError, "null"):
                hovra.Engine(path)
        with self.assertRaisesRegex(ValueError, "null"):
            hovra._hovra.Engine(self.dir + "\0typo")
        import pathlib
        self.assertEqual(hovra.Engine(pathlib.Path(self.dir)).directory, self.engine.directory)
        self.assertEqual(hovra.Engine(os.fsencode(self.dir)).directory, self.engine.directory)

    def test_any_path_the_system_takes(self):
        """A directory whose name is not UTF-8, and its grid, reached as
        bytes, as the str os.fsdecode makes of them, and as path-like objects
        of either; the directory and the names come back as os.fsdecode gives
        them."""

        class BytesPath:
            def __init__(self, path):
                self.path = path

            def __fspath__(self):
                return self.path

        import pathlib
        raw = os.path.join(os.fsencode(self.dir), b"geoid-\xff\xfe-\xe9")
        os.mkdir(raw)
        self.addCleanup(shutil.rmtree, raw)
        shutil.copy(os.path.join(self.dir, "G03U0001.G1"), os.path.join(raw, b"G03U0001.G1"))
        shutil.copy(os.path.join(self.dir, "G03U0001.G1"), os.path.join(raw, b"\xff\xe9.g1"))
        lon, lat = self.positions
        want, want_slot, _ = self.engine.heights(lon, lat)
        for name, path in {"bytes": raw, "str": os.fsdecode(raw),
                           "pathlib": pathlib.Path(os.fsdecode(raw)),
                           "bytes path-like": BytesPath(raw)}.items():
            with self.subTest(name):
                engine = hovra.Engine(path)
                self.assertEqual(os.fsencode(engine.directory), raw + b"/")
                self.assertEqual([os.fsencode(g.name) for g in engine.grids()],
                                 [b"G03U0001.G1", b"\xff\xe9.g1", b"built_in geo"])
                self.assertIn("\udcff", repr(engine.grids()[1]))
                got = engine.heights(lon, lat)
                inside = got[1] == 0
                np.testing.assert_array_equal(inside, want_slot == 0)
                np.testing.assert_array_equal(got[0][inside], want[inside])
                self.assertEqual(pickle.loads(pickle.dumps(engine)).directory, engine.directory)
        missing = os.path.join(raw, b"\xfe-gone")
        with self.assertRaises(FileNotFoundError) as caught:
            hovra.Engine(missing)
        self.assertEqual(os.fsencode(caught.exception.filename), missing)

    def test_complex_and_date_values_are_refused(self):
        cases = {
            "complex array": (np.array([10.0 + 1j]), [45.0]),
            "complex list": ([10.0], [45.0 + 0j]),
            "complex scalar": (np.complex128(10.0), 45.0),
            "datetime64": (np.array(["2026-01-01"], dtype="M8[D]"), [45.0]),
            "timedelta64": ([10.0], np.array([45], dtype="m8[s]")),
        }
        for name, (lon, lat) in cases.items():
            with self.subTest(name):
                with self.assertRaisesRegex(TypeError, "complex|datetime64|timedelta64"):
                    self.engine.heights(lon, lat)
                with self.assertRaisesRegex(TypeError, "complex|datetime64|timedelta64"):
                    self.engine.height(np.ravel(lon)[0], np.ravel(lat)[0])

    def test_pickles_by_directory_through_the_cache(self):
        grids = [g.name for g in self.engine.grids()]
        data = pickle.dumps(self.engine)
        self.assertLess(len(data), 1000)  # the directory, not the grids
        here = pickle.loads(data)
        self.assertIs(here, hovra.cached_engine(self.dir))
        self.assertIs(pickle.loads(data), here)
        self.assertEqual([g.name for g in here.grids()], grids)
        lon, lat = self.positions
        for a, b in zip(here.heights(lon, lat), self.engine.heights(lon, lat)):
            np.testing.assert_array_equal(a.view(np.uint8), b.view(np.uint8))
        # Where it lands, the directory is catalogued anew: another process
        # sees a grid added since.
        extra = os.path.join(self.dir, "extra.g1")
        with open(extra, "wb") as f:
            f.write(random_grid(np.random.default_rng(1), 24, 8, -150.0, 1.0, -60.0, 1.0))
        self.addCleanup(os.remove, extra)
        child = run_limited(self, """
            import pickle, sys
            engine = pickle.loads(bytes.fromhex(sys.stdin.readline()))
            print(" ".join(g.name for g in engine.grids()))
        """.replace("sys.stdin.readline()", repr(data.hex())))
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertIn("extra.g1", child.stdout.split())
        self.assertNotIn("extra.g1", [g.name for g in pickle.loads(data).grids()])

    def test_masked_positions_are_not_looked_up(self):
        lon = np.array([-79.0, 10.5, 0.0, -78.5, 400.0, 171.0])
        lat = np.array([31.0, 40.5, -80.0, 31.5, 0.0, -15.0])
        cases = [
            ("lon masked", np.ma.masked_array(lon, mask=[0, 1, 1, 0, 0, 0]), lat),
            ("lat masked", lon, np.ma.masked_array(lat, mask=[1, 0, 0, 0, 1, 0])),
            ("both", np.ma.masked_array(lon, mask=[0, 0, 1, 0, 0, 0]),
             np.ma.masked_array(lat, mask=[0, 0, 0, 1, 0, 0])),
            ("nothing masked", np.ma.masked_array(lon), lat),
            ("float32 and a mask to broadcast",
             np.ma.masked_array(lon.astype(np.float32).reshape(2, 3), mask=[[0, 1, 0], [0, 0, 1]]),
             np.float32(31.25)),
        ]
        for name, x, y in cases:
            with self.subTest(name):
                mask = np.logical_or(np.ma.getmaskarray(x), np.ma.getmaskarray(y))
                plain = self.engine.heights(np.ma.getdata(x), np.ma.getdata(y))
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    got = self.engine.heights(x, y)
                for answer, want in zip(got, plain):
                    self.assertIsInstance(answer, np.ma.MaskedArray)
                    np.testing.assert_array_equal(np.ma.getmaskarray(answer), mask)
                    np.testing.assert_array_equal(np.ma.getdata(answer)[~mask], want[~mask])
                height, slot, kind = (np.ma.getdata(a) for a in got)
                self.assertTrue(np.isnan(height[mask]).all())
                self.assertTrue((slot[mask] == -1).all() and (kind[mask] == 0).all())
                # The count in the warning leaves the masked positions out.
                built_in = int((kind == hovra.KIND_BUILT_IN).sum())
                self.assertEqual(len(caught), 1 if built_in else 0)
                if built_in:
                    self.assertIn("%d of %d positions" % (built_in, kind.size),
                                  str(caught[0].message))

    def test_the_coarse_model_warning_names_the_callers_line(self):
        calls = [
            ("heights", lambda: self.engine.heights([0.0], [-80.0])),
            ("heights on threads", lambda: self.engine.heights(np.zeros(70000), -80.0, 2)),
            ("height", lambda: self.engine.height(0.0, -80.0)),
        ]
        for name, call in calls:
            with self.subTest(name):
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    line = inspect.getsourcelines(call)[1]
                    call()
                self.assertEqual([(w.category, w.filename, w.lineno) for w in caught],
                                 [(hovra.CoarseModelWarning, __file__, line)])

    def test_star_imports_give_the_public_names_alone(self):
        modules = ["hovra", "hovra._engine", "hovra._frames", "hovra._inputs"]
        for optional in ("pandas", "dask", "xarray"):
            try:
                importlib.import_module("hovra." + optional)
                modules.append("hovra." + optional)
            except ImportError:
                pass
        for name in modules:
            with self.subTest(name):
                module = importlib.import_module(name)
                namespace = {}
                exec("from %s import *" % name, namespace)
                namespace.pop("__builtins__")
                self.assertEqual(sorted(namespace), sorted(module.__all__))
                for public in module.__all__:
                    self.assertFalse(public.startswith("_") and public != "__version__", public)
                    self.assertNotIsInstance(getattr(module, public), types.ModuleType, public)

    def test_the_coarse_model_warns_once_per_call(self):
        lon, lat = self.positions
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            _, _, kind = self.engine.heights(lon, lat, threads=3)
            self.engine.heights([-79.0, -78.5], [31.0, 31.0])  # the grid alone
            self.engine.heights([400.0], [0.0])  # out of range alone
            self.engine.height(-79.0, 31.0)
            self.engine.height(0.0, -80.0)
        self.assertEqual([w.category for w in caught], [hovra.CoarseModelWarning] * 2)
        self.assertTrue(issubclass(hovra.CoarseModelWarning, UserWarning))
        self.assertIn("%d of %d positions" % ((kind == hovra.KIND_BUILT_IN).sum(), kind.size),
                      str(caught[0].message))
        self.assertIn("1 of 1 positions", str(caught[1].message))
        self.assertIn("10-degree", str(caught[0].message))

    def test_a_request_beyond_memory_raises_memory_error(self):
        child = run_limited(self, """
            import resource, numpy as np, hovra
            engine = hovra.Engine(%r)
            resource.setrlimit(resource.RLIMIT_AS,
                               (4 << 30, resource.getrlimit(resource.RLIMIT_AS)[1]))
            for lon, lat in ((np.broadcast_to(10.0, (10**10,)), 45.0),
                             (np.zeros(1), np.broadcast_to(45.0, (10**6, 10**4)))):
                try:
                    engine.heights(lon, lat)
                except MemoryError as error:
                    print("MemoryError", error)
            print(engine.height(-79.0, 31.0)[1])
        """ % self.dir)
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertEqual(child.stdout.count("MemoryError"), 2, child.stdout)
        self.assertTrue(child.stdout.endswith("0\n"), child.stdout)

    def test_a_refused_thread_raises_runtime_error(self):
        # Address space for the answers and a little more, not for 15 thread
        # stacks.
        child = run_limited(self, """
            import resource, numpy as np, hovra
            engine = hovra.Engine(%r)
            lon = np.full(15 << 17, -79.0)
            lat = np.full(15 << 17, 31.0)
            want = engine.heights(lon, lat)[0]
            with open("/proc/self/status") as f:
                size = [int(l.split()[1]) << 10 for l in f if l.startswith("VmSize:")][0]
            limit = size + 13 * lon.size + (6 << 20)
            hard = resource.getrlimit(resource.RLIMIT_AS)[1]
            resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
            try:
                engine.heights(lon, lat, threads=15)
                print("no error")
            except RuntimeError as error:
                print("RuntimeError:", error)
            resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
            print((engine.heights(lon, lat, threads=15)[0] == want).all())
        """ % self.dir)
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertRegex(child.stdout, r"RuntimeError: cannot start thread \d+ of 15: \S")
        self.assertTrue(child.stdout.endswith("True\n"), child.stdout)


class Directories(unittest.TestCase):
    """What the engine makes of a directory: one it cannot list is refused,
    and grids whose origin lies beyond a turn from a position do not cover
    it, as in the library."""

    def test_an_unreadable_directory_raises_permission_error(self):
        base = tempfile.mkdtemp(prefix="hovra-python-test-")
        self.addCleanup(shutil.rmtree, base)
        os.chmod(base, 0o755)
        locked = os.path.join(base, "locked")
        with open(os.path.join(base, "G03U0001.G1"), "wb") as f:
            f.write(random_grid(np.random.default_rng(1), 24, 10, -80.0, 0.5, 30.0, 0.5, 1))
        os.mkdir(locked)
        shutil.copy(os.path.join(base, "G03U0001.G1"), locked)
        os.chmod(locked, 0)
        self.addCleanup(os.chmod, locked, 0o755)
        code = ("import hovra\ntry:\n    hovra.Engine(%r)\n    print('opened')\n"
                "except OSError as e:\n    print(type(e).__name__, e.errno, e.filename)\n" % locked)
        if os.geteuid() != 0:
            with self.assertRaises(PermissionError):
                hovra.Engine(locked)
            return
        # Root lists a mode-000 directory: the user nobody runs the case.
        if shutil.which("setpriv") is None:
            self.skipTest("no setpriv to run the case as an unprivileged user")
        child = subprocess.run(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             sys.executable, "-c", code],
            capture_output=True, text=True, env=dict(os.environ), cwd=base)
        if child.returncode != 0 and "setpriv" in child.stderr:
            self.skipTest("setpriv cannot change to the user nobody: " + child.stderr)
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertEqual(child.stdout.split(), ["PermissionError", "13", locked])

    def test_an_origin_beyond_a_turn_covers_nothing_there(self):
        tmp = tempfile.TemporaryDirectory(prefix="hovra-python-test-")
        self.addCleanup(tmp.cleanup)
        rng = np.random.default_rng(16)
        grids = {
            "G03U0001.G1": (81, 41, 350.0, 0.25, 30.0, 0.25),   # 350 E ... 10 E
            "G03U0002.G1": (81, 41, -20.0, 0.25, 1e10, 0.25),   # no latitude
            "G03P0001.G1": (81, 41, -130.0, 0.25, 30.0, 0.25),  # -130 ... -110
            "G03P0002.G1": (81, 41, -20.0, 0.25, 30.0, 0.25),   # -20 ... 0
        }
        for name, (c, r, x, dx, y, dy) in grids.items():
            with open(os.path.join(tmp.name, name), "wb") as f:
                f.write(random_grid(rng, c, r, x, dx, y, dy, 1))
        engine = hovra.Engine(tmp.name)
        names = {grid.name: grid.slot for grid in engine.grids()}
        lon = np.array([-120.0, -15.0, -10.5, -10.0, 5.0])
        lat = np.array([35.0, 35.0, 35.0, 35.0, 39.0])
        _, slots, _ = engine.heights(lon, lat)
        self.assertEqual(slots.tolist(), [names["G03P0001.G1"], names["G03P0002.G1"],
                                          names["G03P0002.G1"], names["G03U0001.G1"],
                                          names["G03U0001.G1"]])
        heights, c_slots, _ = CLibrary(tmp.name).lookup(lon, lat)
        np.testing.assert_array_equal(slots, c_slots)
        np.testing.assert_array_equal(engine.heights(lon, lat)[0], heights)


if __name__ == "__main__":
    unittest.main()
