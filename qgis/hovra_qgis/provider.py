"""The Processing provider "hovra" and its algorithms."""

from qgis.core import QgsProcessingProvider

from .add_geoid_heights import AddGeoidHeights
from .convert_dem_heights import ConvertDemHeights


class HovraProvider(QgsProcessingProvider):
    def id(self):
        return "hovra"

    def name(self):
        return "hovra"

    def longName(self):  # noqa: N802
        return "hovra geoid heights"

    def loadAlgorithms(self):  # noqa: N802
        self.addAlgorithm(AddGeoidHeights())
        self.addAlgorithm(ConvertDemHeights())
