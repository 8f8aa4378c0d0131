"""hovra:convertdemheights: an elevation model moved between ellipsoidal and
orthometric heights by the command line `hovra dem` itself, so that the
file is the one `hovra dem` writes (values, no-data, format, metadata, the
staged write that leaves nothing behind on failure). The command draws its
progress bar on a terminal only, so it runs with its standard error on a
pseudo-terminal, whose percentages become QGIS's progress."""

import os
import pty
import re
import select
import shutil
import subprocess

from qgis.core import (QgsProcessingAlgorithm, QgsProcessingException,
                       QgsProcessingParameterEnum, QgsProcessingParameterRasterDestination,
                       QgsProcessingParameterRasterLayer)

from .grid_directory import grid_directory, grid_directory_parameter
from .interpolation import interpolation, interpolation_parameter

DIRECTIONS = ["ellipsoidal", "orthometric"]
COMMAND_VARIABLE = "HOVRA_COMMAND"


def hovra_command():
    """The hovra command: the one HOVRA_COMMAND names, else hovra on PATH."""
    command = os.environ.get(COMMAND_VARIABLE) or shutil.which("hovra")
    if not command:
        raise QgsProcessingException("no hovra command: put hovra on PATH or name it in %s"
                                     % COMMAND_VARIABLE)
    return command


class ConvertDemHeights(QgsProcessingAlgorithm):
    INPUT, TO, OUTPUT = "INPUT", "TO", "OUTPUT"

    def name(self):
        return "convertdemheights"

    def displayName(self):  # noqa: N802
        return "Convert elevation model heights"

    def shortHelpString(self):  # noqa: N802
        return ("Moves the heights of an elevation model between the ellipsoid and the geoid "
                "with 'hovra dem': to ellipsoidal gives h = H + N, to orthometric H = h - N, "
                "with N the geoid height at each pixel's centre, interpolated as INTERPOLATION "
                "says. The output is Float32 "
                "(Float64 for a Float64 input), with the input's size, place and horizontal "
                "coordinate system.")

    def createInstance(self):  # noqa: N802
        return ConvertDemHeights()

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterRasterLayer(self.INPUT, "Elevation model"))
        self.addParameter(QgsProcessingParameterEnum(self.TO, "Heights to give",
                                                     options=DIRECTIONS, defaultValue=1))
        self.addParameter(grid_directory_parameter())
        self.addParameter(interpolation_parameter())
        self.addParameter(QgsProcessingParameterRasterDestination(self.OUTPUT, "Converted"))

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        layer = self.parameterAsRasterLayer(parameters, self.INPUT, context)
        if layer is None:
            raise QgsProcessingException("INPUT is not a raster layer")
        if layer.providerType() != "gdal":
            raise QgsProcessingException("INPUT is a %s layer; hovra dem reads rasters that "
                                         "GDAL opens" % layer.providerType())
        to = DIRECTIONS[self.parameterAsEnum(parameters, self.TO, context)]
        out = self.parameterAsOutputLayer(parameters, self.OUTPUT, context)
        arguments = [hovra_command(), "dem", layer.source(), out, "--to", to,
                     "--dir", grid_directory(self, parameters, context),
                     "--interpolation", interpolation(self, parameters, context), "--force"]
        feedback.pushCommandInfo(" ".join(arguments))
        self.run(arguments, feedback)
        return {} if feedback.isCanceled() else {self.OUTPUT: out}

    @staticmethod
    def run(arguments, feedback):
        """Runs `hovra dem`: its percentages to FEEDBACK's progress, its
        summary as information, its warnings (the coarse model's among them)
        as warnings. Raises QgsProcessingException when it fails."""
        main, side = pty.openpty()
        try:
            process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=side)
        except OSError as error:
            os.close(main)
            os.close(side)
            raise QgsProcessingException("cannot run %s: %s" % (arguments[0], error))
        os.close(side)
        text = b""
        try:
            while True:
                if feedback.isCanceled() and process.poll() is None:
                    process.terminate()
                ready, _, _ = select.select([main], [], [], 0.1)
                if not ready:
                    if process.poll() is not None:
                        break
                    continue
                try:
                    chunk = os.read(main, 4096)
                except OSError:  # the command has closed its side
                    break
                if not chunk:
                    break
                text += chunk
                percentages = re.findall(rb"(\d+)%", chunk)
                if percentages:
                    feedback.setProgress(int(percentages[-1]))
        finally:
            os.close(main)
            if process.poll() is None and feedback.isCanceled():
                process.terminate()
        summary = process.stdout.read().decode(errors="replace")
        process.stdout.close()
        status = process.wait()
        # The bar's redraws end in carriage returns; the messages are lines.
        messages = [line.strip() for line in re.split(r"[\r\n]+", text.decode(errors="replace"))
                    if line.strip() and not re.search(r"\[[^\]]*\]\s*\d+%$", line.strip())]
        if summary.strip():
            feedback.pushInfo(summary.strip())
        if status != 0:
            if feedback.isCanceled():
                return
            raise QgsProcessingException("\n".join(messages) or "hovra dem failed (exit %d)"
                                         % status)
        for message in messages:
            feedback.pushWarning(message)
        feedback.setProgress(100)
