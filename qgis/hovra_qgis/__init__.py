"""The QGIS plugin hovra_qgis: the Processing provider "hovra"."""


def classFactory(iface):  # noqa: N802  (the name QGIS calls)
    from .plugin import HovraPlugin
    return HovraPlugin(iface)
