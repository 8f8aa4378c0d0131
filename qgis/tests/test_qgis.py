"""The QGIS plugin hovra_qgis in Debian's headless qgis_process: enabled
from QGIS_PLUGINPATH, its two algorithms run on a GeoJSON point layer in
EPSG:3857 and on GeoTIFFs written here, answers equal to `hovra height` and
`hovra dem`. Each run has a QGIS profile of its own in a temporary HOME.

    HOVRA_COMMAND=build/hovra PYTHONPATH=build/python python3 -m unittest -v test_qgis
    (in qgis/tests)
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python", "tests"))
from test_hovra import random_grid  # noqa: E402

QGIS = shutil.which("qgis_process.bin") or (
    "/usr/bin/qgis_process.bin" if os.path.exists("/usr/bin/qgis_process.bin") else None)
COMMAND = os.environ.get("HOVRA_COMMAND")
SECONDS = 300
try:
    import pyproj
    from osgeo import gdal, osr
except ImportError:  # pragma: no cover
    gdal = None

# name, x, y (EPSG:3857 metres), h: on the grid, beside it, with no h.
POINTS = [("on the grid", -8800000.0, 4000000.0, 100.5),
          ("near its edge", -8890000.0, 3530000.0, -20.25),
          ("no h", -8700000.0, 4100000.0, None),
          ("beside it", 1000000.0, 1000000.0, 5.0)]


@unittest.skipIf(QGIS is None or gdal is None,
                 "qgis_process.bin, the GDAL Python bindings or pyproj is not installed "
                 "(Debian: qgis python3-qgis python3-gdal python3-pyproj)")
class Plugin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not COMMAND:
            raise unittest.SkipTest("HOVRA_COMMAND names no built hovra")
        cls.tmp = tempfile.TemporaryDirectory(prefix="hovra-qgis-test-")
        cls.dir = os.path.join(cls.tmp.name, "grids")
        os.mkdir(cls.dir)
        rng = np.random.default_rng(22)
        with open(os.path.join(cls.dir, "G03U0001.G1"), "wb") as f:
            f.write(random_grid(rng, 60, 40, -80.0, 0.25, 30.0, 0.25, 4, 0.0))
        cls.env = dict(os.environ, HOME=os.path.join(cls.tmp.name, "home"),
                       QGIS_PLUGINPATH=os.path.join(HERE, ".."), QT_QPA_PLATFORM="offscreen")
        cls.env.pop("HOVRA_GRID_DIR", None)
        os.mkdir(cls.env["HOME"])
        enabled = cls.qgis("plugins", "enable", "hovra_qgis")
        if enabled.returncode != 0:
            raise AssertionError("plugins enable failed: " + enabled.stdout + enabled.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def qgis(cls, *arguments, variables=None):
        return subprocess.run([QGIS, *arguments], env=dict(cls.env, **(variables or {})),
                              capture_output=True, text=True, timeout=SECONDS)

    def run_algorithm(self, name, variables=None, **parameters):
        done = self.qgis("run", "hovra:" + name, "--",
                         *("%s=%s" % item for item in parameters.items()), variables=variables)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout + done.stderr

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def test_the_provider_lists_both_algorithms(self):
        listed = self.qgis("list").stdout
        self.assertIn("hovra:addgeoidheights", listed)
        self.assertIn("hovra:convertdemheights", listed)

    def hovra_height(self, positions, interpolation="quadratic"):
        """(N, grid) of each line of POSITIONS as `hovra height` answers."""
        answers = subprocess.run([COMMAND, "height", "--dir", self.dir, "--decimals", "exact",
                                  "--quiet", "--interpolation", interpolation], input=positions,
                                 capture_output=True, text=True, check=True,
                                 timeout=SECONDS).stdout.splitlines()
        return [(float(line.split("\t")[2]), line.split("\t")[3]) for line in answers]

    def test_add_geoid_heights_equals_hovra_height(self):
        layer = {"type": "FeatureCollection",
                 "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::3857"}},
                 "features": [{"type": "Feature", "properties": {"name": n, "h": h},
                               "geometry": {"type": "Point", "coordinates": [x, y]}}
                              for n, x, y, h in POINTS]}
        with open(self.path("points.geojson"), "w") as f:
            json.dump(layer, f)
        to_degrees = pyproj.Transformer.from_crs(3857, 4326, always_xy=True)
        positions = "".join("%r %r\n" % to_degrees.transform(x, y) for _, x, y, _ in POINTS)
        want = self.hovra_height(positions)
        # The grid directory as GRID_DIR, or by default HOVRA_GRID_DIR's.
        for height_field, by_variable in (("h", False), (None, False), ("h", True)):
            with self.subTest(height_field=height_field, by_variable=by_variable):
                out = self.path("with-heights-%s-%s.geojson" % (height_field, by_variable))
                parameters = dict(INPUT=self.path("points.geojson"), OUTPUT=out)
                if not by_variable:
                    parameters["GRID_DIR"] = self.dir
                if height_field:
                    parameters["HEIGHT_FIELD"] = height_field
                log = self.run_algorithm(
                    "addgeoidheights", {"HOVRA_GRID_DIR": self.dir} if by_variable else None,
                    **parameters)
                self.assertIn("1 of 4 points were answered by the built-in coarse model", log)
                with open(out) as f:
                    features = [feature["properties"] for feature in json.load(f)["features"]]
                for (name, _, _, h), got, (n, grid) in zip(POINTS, features, want):
                    self.assertEqual((got["name"], got["N"], got["grid"]), (name, n, grid))
                    if height_field:
                        self.assertEqual(got["H"], None if h is None else h - n)
                    else:
                        self.assertNotIn("H", got)
        # Each other interpolation as `hovra height` gives it, and not the
        # quadratic's answer at the points inside the grid.
        for interpolation in ("bilinear", "bicubic"):
            with self.subTest(interpolation=interpolation):
                out = self.path("with-heights-%s.geojson" % interpolation)
                self.run_algorithm("addgeoidheights", INPUT=self.path("points.geojson"),
                                   GRID_DIR=self.dir, INTERPOLATION=interpolation, OUTPUT=out)
                with open(out) as f:
                    got = [(feature["properties"]["N"], feature["properties"]["grid"])
                           for feature in json.load(f)["features"]]
                self.assertEqual(got, self.hovra_height(positions, interpolation))
                inside = [i for i, (_, grid) in enumerate(want) if grid == "G03U0001.G1"]
                self.assertEqual(len(inside), 3)
                self.assertTrue(any(got[i][0] != want[i][0] for i in inside), got)
        no_directory = self.qgis("run", "hovra:addgeoidheights", "--",
                                 "INPUT=" + self.path("points.geojson"),
                                 "OUTPUT=" + self.path("none.geojson"))
        self.assertNotEqual(no_directory.returncode, 0)
        self.assertIn("HOVRA_GRID_DIR", no_directory.stdout + no_directory.stderr)
        out = self.path("with-heights-None-False.geojson")
        clash = self.qgis("run", "hovra:addgeoidheights", "--", "INPUT=" + out,
                          "GRID_DIR=" + self.dir, "OUTPUT=" + self.path("again.geojson"))
        self.assertNotEqual(clash.returncode, 0)
        self.assertIn("already has field(s) N, grid", clash.stdout + clash.stderr)

    def write_dem(self, name, epsg, transform, rng):
        """A 90 x 70 Int16 GeoTIFF with no-data pixels; its path."""
        source = self.path(name)
        raster = gdal.GetDriverByName("GTiff").Create(source, 90, 70, 1, gdal.GDT_Int16)
        raster.SetGeoTransform(transform)
        system = osr.SpatialReference()
        system.ImportFromEPSG(epsg)
        raster.SetProjection(system.ExportToWkt())
        band = raster.GetRasterBand(1)
        band.SetNoDataValue(-32768)
        values = rng.integers(-100, 3000, (70, 90)).astype(np.int16)
        values[rng.random(values.shape) < 0.1] = -32768
        band.WriteArray(values)
        raster = band = None
        return source

    def test_convert_dem_heights_equals_hovra_dem(self):
        rng = np.random.default_rng(4)
        for epsg, transform in ((3857, (-8.9e6, 1500.0, 0.0, 5.0e6, 0.0, -1300.0)),
                                (4326, (-81.0, 0.013, 0.0, 41.0, 0.0, -0.011))):
            source = self.write_dem("dem-%d.tif" % epsg, epsg, transform, rng)
            for index, to in enumerate(("ellipsoidal", "orthometric")):
                with self.subTest(epsg=epsg, to=to):
                    out, want = self.path("q-%d-%s.tif" % (epsg, to)), self.path("d.tif")
                    log = self.run_algorithm("convertdemheights", INPUT=source, TO=index,
                                             GRID_DIR=self.dir, OUTPUT=out)
                    self.assertIn("built-in model answered", log)
                    subprocess.run([COMMAND, "dem", source, want, "--to", to, "--dir", self.dir,
                                    "--force", "--quiet"], check=True, capture_output=True,
                                   timeout=SECONDS)
                    got = gdal.Open(out).ReadAsArray()
                    self.assertEqual(got.dtype, np.float32)
                    np.testing.assert_array_equal(got.view(np.uint32),
                                                  gdal.Open(want).ReadAsArray().view(np.uint32))
        # Each interpolation as `hovra dem` gives it, the quadratic by default,
        # on a model inside the grid; the other two differ from the quadratic.
        inside = self.write_dem("dem-inside.tif", 4326, (-79.0, 0.013, 0.0, 35.0, 0.0, -0.011),
                                rng)
        results = {}
        for interpolation in ("quadratic", "bilinear", "bicubic"):
            with self.subTest(interpolation=interpolation):
                out, want = self.path("q-%s.tif" % interpolation), self.path("d.tif")
                chosen = {} if interpolation == "quadratic" else {"INTERPOLATION": interpolation}
                log = self.run_algorithm("convertdemheights", INPUT=inside, TO=1,
                                         GRID_DIR=self.dir, OUTPUT=out, **chosen)
                self.assertNotIn("built-in model answered", log)
                subprocess.run([COMMAND, "dem", inside, want, "--to", "orthometric", "--dir",
                                self.dir, "--interpolation", interpolation, "--force",
                                "--quiet"], check=True, capture_output=True, timeout=SECONDS)
                results[interpolation] = gdal.Open(out).ReadAsArray()
                np.testing.assert_array_equal(results[interpolation].view(np.uint32),
                                              gdal.Open(want).ReadAsArray().view(np.uint32))
        for interpolation in ("bilinear", "bicubic"):
            with self.subTest(interpolation=interpolation, differs=True):
                self.assertFalse(np.array_equal(results[interpolation], results["quadratic"]))
        # The command's own message when it fails, and no output.
        failed = self.qgis("run", "hovra:convertdemheights", "--", "INPUT=" + source, "TO=1",
                           "GRID_DIR=" + self.path("no such directory"),
                           "OUTPUT=" + self.path("failed.tif"))
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn("hovra dem:", failed.stdout + failed.stderr)
        self.assertIn("no such directory", failed.stdout + failed.stderr)
        self.assertFalse(os.path.exists(self.path("failed.tif")))


if __name__ == "__main__":
    unittest.main()
