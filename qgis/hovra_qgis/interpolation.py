"""The INTERPOLATION parameter both algorithms share: how the geoid height is
interpolated between the grid's nodes, by name, as `hovra height
--interpolation` and `hovra dem --interpolation` take it."""

from qgis.core import QgsProcessingParameterEnum

INTERPOLATION = "INTERPOLATION"
# The names the Python package and the command line take (hovra.INTERPOLATIONS),
# the library's own quadratic first; listed here so that the plugin loads
# without the package.
INTERPOLATIONS = ["quadratic", "bilinear", "bicubic"]


def interpolation_parameter():
    return QgsProcessingParameterEnum(
        INTERPOLATION, "Interpolation", options=INTERPOLATIONS, defaultValue=INTERPOLATIONS[0],
        usesStaticStrings=True)


def interpolation(algorithm, parameters, context):
    """The interpolation chosen, by name."""
    return algorithm.parameterAsEnumString(parameters, INTERPOLATION, context)
