"""hovra:addgeoidheights: the geoid height N (and H = h - N) at every point
of a layer, with the grid that answered, through the Python package hovra:
the same engine and the same answers as `hovra height`."""

import warnings

from qgis.core import (NULL, QgsCoordinateReferenceSystem, QgsCoordinateTransform, QgsFeature,
                       QgsFeatureSink, QgsField, QgsFields, QgsProcessing,
                       QgsProcessingAlgorithm, QgsProcessingException,
                       QgsProcessingParameterFeatureSink, QgsProcessingParameterFeatureSource,
                       QgsProcessingParameterField)
from qgis.PyQt.QtCore import QVariant

from .grid_directory import coarse_warning, grid_directory, grid_directory_parameter
from .interpolation import interpolation, interpolation_parameter

ADDED = ("N", "H", "grid")


class AddGeoidHeights(QgsProcessingAlgorithm):
    INPUT, HEIGHT_FIELD, OUTPUT = "INPUT", "HEIGHT_FIELD", "OUTPUT"

    def name(self):
        return "addgeoidheights"

    def displayName(self):  # noqa: N802
        return "Add geoid heights"

    def shortHelpString(self):  # noqa: N802
        return ("Adds to every point the geoid height N in metres at its position (taken to "
                "WGS 84 longitude and latitude), the grid that answered (grid), and, with a "
                "field of ellipsoidal heights h, the orthometric height H = h - N. N is what "
                "'hovra height' gives there with the same interpolation; a multi-point is "
                "taken at its first point.")

    def createInstance(self):  # noqa: N802
        return AddGeoidHeights()

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.INPUT, "Point layer", [QgsProcessing.TypeVectorPoint]))
        self.addParameter(QgsProcessingParameterField(
            self.HEIGHT_FIELD, "Ellipsoidal heights h (m)", parentLayerParameterName=self.INPUT,
            type=QgsProcessingParameterField.Numeric, optional=True))
        self.addParameter(grid_directory_parameter())
        self.addParameter(interpolation_parameter())
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, "With geoid heights"))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        import numpy as np

        try:
            import hovra
        except ImportError as error:
            raise QgsProcessingException("the Python package hovra is not installed for "
                                         "QGIS's Python: %s" % error)
        source = self.parameterAsSource(parameters, self.INPUT, context)
        if source is None:
            raise QgsProcessingException("INPUT is not a layer")
        height_field = self.parameterAsString(parameters, self.HEIGHT_FIELD, context) or None
        try:
            engine = hovra.Engine(grid_directory(self, parameters, context),
                                  interpolation=interpolation(self, parameters, context))
        except (OSError, ValueError) as error:
            raise QgsProcessingException(str(error))
        added = ["N", "grid"] if height_field is None else ["N", "H", "grid"]
        fields = QgsFields(source.fields())
        clash = [name for name in added if fields.indexOf(name) >= 0]
        if clash:
            raise QgsProcessingException("the layer already has field(s) %s" % ", ".join(clash))
        fields.append(QgsField("N", QVariant.Double))
        if height_field is not None:
            fields.append(QgsField("H", QVariant.Double))
        fields.append(QgsField("grid", QVariant.String))
        sink, dest = self.parameterAsSink(parameters, self.OUTPUT, context, fields,
                                          source.wkbType(), source.sourceCrs())
        if sink is None:
            raise QgsProcessingException("cannot write OUTPUT")

        to_wgs84 = QgsCoordinateTransform(source.sourceCrs(),
                                          QgsCoordinateReferenceSystem("EPSG:4326"),
                                          context.transformContext())
        features, lon, lat = [], [], []
        total = max(source.featureCount(), 1)
        for i, feature in enumerate(source.getFeatures()):
            if feedback.isCanceled():
                return {self.OUTPUT: dest}
            geometry = feature.geometry()
            x = y = float("nan")
            if not geometry.isNull() and not geometry.isEmpty():
                try:
                    point = to_wgs84.transform(geometry.vertexAt(0).x(), geometry.vertexAt(0).y())
                    x, y = point.x(), point.y()
                except Exception:  # QgsCsException: a point the transformation cannot take
                    pass
            features.append(feature)
            lon.append(x)
            lat.append(y)
            feedback.setProgress(50.0 * (i + 1) / total)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", hovra.CoarseModelWarning)
            n, slot, kind = engine.heights(np.array(lon), np.array(lat))
        names = {g.slot: g.name for g in engine.grids()}
        h_index = -1 if height_field is None else source.fields().indexOf(height_field)
        for i, feature in enumerate(features):
            out = QgsFeature(fields)
            out.setGeometry(feature.geometry())
            values = list(feature.attributes())
            answered = slot[i] >= 0
            values.append(float(n[i]) if answered else None)
            if height_field is not None:
                h = feature.attributes()[h_index]
                values.append(float(h) - float(n[i]) if answered and h is not None and h != NULL else None)
            values.append(names[int(slot[i])] if answered else None)
            out.setAttributes(values)
            sink.addFeature(out, QgsFeatureSink.FastInsert)
            feedback.setProgress(50.0 + 50.0 * (i + 1) / total)
        coarse = int(np.count_nonzero(kind == hovra.KIND_BUILT_IN))
        if coarse:
            feedback.pushWarning(coarse_warning(coarse, len(features), "points"))
        unanswered = int(np.count_nonzero(slot < 0))
        if unanswered:
            feedback.pushWarning("%d of %d points have no position on the Earth (no geometry, "
                                 "or out of range): N left empty" % (unanswered, len(features)))
        return {self.OUTPUT: dest}
