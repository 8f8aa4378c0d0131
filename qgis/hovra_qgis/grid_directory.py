"""The GRID_DIR parameter both algorithms share: a folder, by default the
one the environment variable HOVRA_GRID_DIR names."""

import os

from qgis.core import QgsProcessingException, QgsProcessingParameterFile

GRID_DIR = "GRID_DIR"
VARIABLE = "HOVRA_GRID_DIR"


def grid_directory_parameter():
    return QgsProcessingParameterFile(
        GRID_DIR, "Grid directory (default: $%s)" % VARIABLE,
        behavior=QgsProcessingParameterFile.Folder,
        defaultValue=os.environ.get(VARIABLE) or None, optional=True)


def grid_directory(algorithm, parameters, context):
    """The grid directory given, or HOVRA_GRID_DIR's; QgsProcessingException
    when there is neither."""
    path = algorithm.parameterAsFile(parameters, GRID_DIR, context) or os.environ.get(VARIABLE)
    if not path:
        raise QgsProcessingException("no grid directory: give GRID_DIR or set %s" % VARIABLE)
    return path


def coarse_warning(count, total, what):
    return ("%d of %d %s were answered by the built-in coarse model: whole metres on a "
            "10-degree grid, tens of metres off; no grid of the directory covers them"
            % (count, total, what))
