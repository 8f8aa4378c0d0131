"""The engine's interpolations against independent references: bicubic and
bilinear against numpy written here on the nodes of grids this test writes,
bilinear against PROJ's vgridshift (cct) on EGM96 as `hovra install` stores
it, and the choice through hovra.Engine, hovra.pandas and hovra.dask.

Run by CTest with PYTHONPATH naming the built module's folder and HOVRA_CLI
the built `hovra`:

    PYTHONPATH=build/python HOVRA_CLI=build/hovra python3 -m unittest -v test_interpolation
"""

import os
import pickle
import shutil
import subprocess
import tempfile
import unittest
import warnings

import numpy as np

import hovra
from test_hovra import zoned_grid_bytes

try:
    import pandas
    import hovra.pandas
except ImportError:
    pandas = None
try:
    import dask
    import dask.array
    import hovra.dask
except ImportError:
    dask = None

EGM96_GTX = "/usr/share/proj/egm96_15.gtx"


def node_heights(bases, cells, columns):
    """The nodes (rows, columns) of a grid of one zone as the library reads
    them: float32(cell * float32(0.0001) + base), missing where 0x7FFF."""
    step = float(np.float32(0.0001))
    nodes = (cells[:, :columns].astype(np.float64) * step + bases[0]).astype(np.float32)
    return nodes.astype(np.float64)


def cells_of(rng, rows, columns):
    return rng.integers(-30000, 30001, (rows, columns + 1)).astype(np.int16)


def keys_kernel(x):
    """Keys' cubic convolution kernel, a = -0.5."""
    x = np.abs(x)
    inner = (1.5 * x - 2.5) * x * x + 1.0
    outer = ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0
    return np.where(x <= 1.0, inner, np.where(x < 2.0, outer, 0.0))


def cell_of(x, origin, step, count):
    q = (x - origin) / step
    node = np.minimum(np.floor(q), count - 1).astype(np.int64)
    return node, q - node


def bicubic(nodes, lon, lat, lon0, lat0, step, wrap):
    """Cubic convolution of NODES at the positions: 4 x 4 nodes, columns
    beyond the edges taken WRAP columns round (0: the edge column), rows beyond
    the edges the edge row."""
    rows, columns = nodes.shape
    cx, tx = cell_of(lon, lon0, step, columns)
    cy, ty = cell_of(lat, lat0, step, rows)
    total = np.zeros(lon.shape)
    for j in range(-1, 3):
        r = np.clip(cy + j, 0, rows - 1)
        wy = keys_kernel(ty - j)
        for i in range(-1, 3):
            c = cx + i
            if wrap:
                c = np.where(c < 0, c + wrap, np.where(c >= columns, c - wrap, c))
            else:
                c = np.clip(c, 0, columns - 1)
            total += nodes[r, c] * keys_kernel(tx - i) * wy
    return total


def bilinear(nodes, lon, lat, lon0, lat0, step, global_columns):
    rows, columns = nodes.shape
    cx, tx = cell_of(lon, lon0, step, columns)
    cy, ty = cell_of(lat, lat0, step, rows)
    cx2 = np.where(cx + 1 < columns, cx + 1, 0 if global_columns else columns - 1)
    cy2 = np.minimum(cy + 1, rows - 1)
    return (nodes[cy, cx] * (1 - tx) * (1 - ty) + nodes[cy, cx2] * tx * (1 - ty) +
            nodes[cy2, cx] * (1 - tx) * ty + nodes[cy2, cx2] * tx * ty)


def sphere(rng, count, west=-180.0, east=180.0):
    return (rng.uniform(west, east, count),
            np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, count))))


class AgainstNumpy(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.rng = np.random.default_rng(31)
        warnings.simplefilter("ignore", hovra.CoarseModelWarning)
        self.addCleanup(warnings.resetwarnings)

    def write(self, name, columns, rows, lon0, lat0, step, seam=False):
        """A grid of random nodes; with SEAM its last column repeats its first,
        as a grid from -180 to 180 does."""
        cells = cells_of(self.rng, rows, columns)
        if seam:
            cells[:, columns - 1] = cells[:, 0]
        with open(os.path.join(self.dir, name), "wb") as out:
            out.write(zoned_grid_bytes(columns, rows, lon0, step, lat0, step, [1.5], cells))
        return node_heights([1.5], cells, columns)

    def test_regional_grid_edges_held(self):
        nodes = self.write("G03U0001.G1", 40, 30, 10.0, 40.0, 0.25)
        lon = np.concatenate([self.rng.uniform(10.0, 19.75, 5000),
                              [10.0, 19.75, 10.0, 19.75, 10.1, 19.7, 15.0, 15.0]])
        lat = np.concatenate([self.rng.uniform(40.0, 47.25, 5000),
                              [40.0, 47.25, 47.25, 40.0, 40.05, 47.2, 40.0, 47.25]])
        engine = hovra.Engine(self.dir, interpolation="bicubic")
        self.assertEqual(engine.interpolation, "bicubic")
        height, slot, _ = engine.heights(lon, lat)
        self.assertTrue((slot == 0).all())
        np.testing.assert_allclose(height, bicubic(nodes, lon, lat, 10.0, 40.0, 0.25, 0),
                                   rtol=0, atol=1e-9)
        height = hovra.Engine(self.dir, interpolation="bilinear").heights(lon, lat)[0]
        np.testing.assert_allclose(height, bilinear(nodes, lon, lat, 10.0, 40.0, 0.25, False),
                                   rtol=0, atol=1e-9)

    def test_global_grid_wraps_round_the_meridian(self):
        # 73 columns from -180 to 180, the last a copy of the first.
        held = self.write("world.g1", 73, 37, -180.0, -90.0, 5.0, seam=True)
        lon, lat = sphere(self.rng, 20000)
        lon = np.concatenate([lon, [-180.0, 180.0, -179.9, 179.9, -177.5, 177.5, 0.0, 10.0]])
        lat = np.concatenate([lat, [0.0, 12.0, 89.9, -89.9, 90.0, -90.0, 90.0, -90.0]])
        height = hovra.Engine(self.dir, interpolation="bicubic").heights(lon, lat)[0]
        expected = bicubic(held, np.where(lon == -180.0, 180.0, lon), lat, -180.0, -90.0, 5.0, 72)
        np.testing.assert_allclose(height, expected, rtol=0, atol=1e-9)
        height = hovra.Engine(self.dir, interpolation="bilinear").heights(lon, lat)[0]
        expected = bilinear(held, np.where(lon == -180.0, 180.0, lon), lat, -180.0, -90.0, 5.0,
                            True)
        np.testing.assert_allclose(height, expected, rtol=0, atol=1e-9)

    def test_the_choice_reaches_pickles_pandas_and_dask(self):
        self.write("G03U0001.G1", 40, 30, 10.0, 40.0, 0.25)
        lon = self.rng.uniform(10.0, 19.75, 300)
        lat = self.rng.uniform(40.0, 47.25, 300)
        answers = {}
        for kind in ("quadratic", "bilinear", "bicubic"):
            engine = hovra.Engine(self.dir, interpolation=kind)
            answers[kind] = engine.heights(lon, lat)[0]
            again = pickle.loads(pickle.dumps(engine))
            self.assertEqual(again.interpolation, kind)
            np.testing.assert_array_equal(again.heights(lon, lat)[0], answers[kind])
            self.assertIs(hovra.cached_engine(self.dir, kind), hovra.cached_engine(self.dir, kind))
        np.testing.assert_array_equal(hovra.Engine(self.dir).heights(lon, lat)[0],
                                      answers["quadratic"])
        self.assertFalse(np.array_equal(answers["bilinear"], answers["bicubic"]))
        with self.assertRaises(ValueError):
            hovra.Engine(self.dir, interpolation="cubic")
        if pandas is not None:
            frame = pandas.DataFrame({"lon": lon, "lat": lat})
            for kind in ("quadratic", "bicubic"):
                out = hovra.pandas.add_heights(frame, dir=self.dir, interpolation=kind)
                np.testing.assert_array_equal(out["N"].to_numpy(), answers[kind])
        if dask is None:
            return
        with dask.config.set(scheduler="synchronous"):
            chunked = [dask.array.from_array(x, chunks=100) for x in (lon, lat)]
            n = hovra.dask.heights(*chunked, dir=self.dir, interpolation="bilinear")[0].compute()
        np.testing.assert_array_equal(n, answers["bilinear"])
        with self.assertRaises(ValueError):
            hovra.dask.heights(lon, lat, dir=self.dir, interpolation="nearest")


def read_gtx(path):
    """A GTX file's geometry and nodes (rows from the south), big-endian."""
    with open(path, "rb") as f:
        raw = f.read()
    lat0, lon0, dlat, dlon = np.frombuffer(raw[:32], dtype=">f8")
    rows, columns = np.frombuffer(raw[32:40], dtype=">i4")
    nodes = np.frombuffer(raw[40:], dtype=">f4").reshape(rows, columns).astype(np.float64)
    return lon0, lat0, dlon, dlat, nodes


@unittest.skipUnless(os.environ.get("HOVRA_CLI") and shutil.which("cct")
                     and os.path.exists(EGM96_GTX),
                     "needs HOVRA_CLI, PROJ's cct and " + EGM96_GTX)
class AgainstProj(unittest.TestCase):
    """hovra height --interpolation bilinear against cct +proj=vgridshift on
    the nodes that `hovra install` keeps of EGM96 (written back as GTX by
    `hovra export`), and against the original nodes."""

    def test_bilinear_is_vgridshift(self):
        cli = os.environ["HOVRA_CLI"]
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        grids = os.path.join(work, "grids")
        os.mkdir(grids)
        subprocess.run([cli, "install", EGM96_GTX, "--dir", grids, "--name", "egm96.g1"],
                       check=True, stdout=subprocess.DEVNULL)
        held = os.path.join(work, "held.gtx")
        subprocess.run([cli, "export", os.path.join(grids, "egm96.g1"), held], check=True,
                       stdout=subprocess.DEVNULL)
        rng = np.random.default_rng(2031)
        lon, lat = sphere(rng, 20000)
        # Nodes, half-node lines, the meridian and the poles.
        special_lon = [-180.0, 180.0, 179.99, -179.99, 0.0, 10.125, 10.25, -155.61, 45.0]
        special_lat = [0.0, 45.0, -89.99, 89.99, 90.0, -90.0, 20.125, 19.59, 0.25]
        lon = np.concatenate([lon, special_lon])
        lat = np.concatenate([lat, special_lat])
        points = os.path.join(work, "points.txt")
        np.savetxt(points, np.column_stack([lon, lat, np.zeros_like(lon)]), fmt="%.12f")
        lon, lat = np.loadtxt(points, usecols=(0, 1), unpack=True)  # as the tools read them

        def vgridshift(grid):
            out = subprocess.run(["cct", "-d", "10", "+proj=vgridshift", "+grids=" + grid,
                                  "+multiplier=1", points], check=True, capture_output=True,
                                 text=True).stdout
            return np.array([float(line.split()[2]) for line in out.splitlines()])

        run = subprocess.run([cli, "height", "--dir", grids, "--interpolation", "bilinear",
                              "--decimals", "exact", "--input", points], check=True,
                             capture_output=True, text=True).stdout
        fields = [line.split("\t") for line in run.splitlines()]
        self.assertTrue(all(f[-1] == "egm96.g1" for f in fields))
        ours = np.array([float(f[3]) for f in fields])
        # At -180 exactly hovra reads the last column (the library takes -180
        # as +180), PROJ the first; hovra install may store the two copies of
        # that meridian's nodes a step of 0.0001 m apart (other zone bases).
        west = lon == -180.0
        self.assertLessEqual(np.abs(ours - vgridshift(held))[~west].max(), 1e-6)
        # The original nodes differ from those held by the 0.0001 m steps of
        # the zoned cells (truncated): less than a step, and float rounding.
        self.assertLessEqual(np.abs(ours - vgridshift(EGM96_GTX)).max(), 1.1e-4)
        # The engine through Python gives the command line's answers.
        engine = hovra.Engine(grids, interpolation="bilinear")
        np.testing.assert_array_equal(engine.heights(lon, lat)[0], ours)
        # And the bicubic one agrees with numpy on the same nodes.
        lon0, lat0, step, _, nodes = read_gtx(held)
        wrap = int(round(360.0 / step))
        expected = bicubic(nodes, np.where(lon == -180.0, 180.0, lon), lat, lon0, lat0, step, wrap)
        cubic = hovra.Engine(grids, interpolation="bicubic").heights(lon, lat)[0]
        self.assertLessEqual(np.abs(cubic - expected).max(), 1e-9)


if __name__ == "__main__":
    unittest.main()
