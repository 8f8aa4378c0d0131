// A picture of which catalogued grid answers where: every pixel of a
// longitude/latitude region coloured after the slot that answers its centre
// (the built-in model grey), a graticule with degree labels on the map's
// edges, and a legend of the slots below the map.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hovra_engine.h"

namespace hovra::cli {

// The region and the map's width in pixels; the height follows from the
// region's proportions in degrees. A region whose east edge lies at or west
// of its west edge crosses the 180-degree meridian; one of a whole turn or
// more (180 to -180, -360 to 360) is one turn wide from its west edge.
struct MapRequest {
  std::int32_t width = 1024;
  double west = -180.0;
  double south = -90.0;
  double east = 180.0;
  double north = 90.0;
};

// An RGB picture, line by line from the top, three bytes a pixel; the map
// takes its first `mapHeight` lines, the legend the rest.
struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t mapHeight = 0;
  std::vector<unsigned char> rgb;
};

using Colour = std::array<unsigned char, 3>;

// The graticule's lines and the ink of its labels.
inline constexpr Colour kGraticuleColour = {80, 80, 80};

// The graticule's step in degrees: the largest of 30, 20, 10, 5, 2, 1, 0.5,
// 0.2, 0.1, ... that divides the region's longer side (longitude span or
// latitude span) into at least three parts. 0 when that step would be below
// a millionth of a degree, where the map has no graticule.
double GraticuleStep(const MapRequest& request);

// The colour of a slot: distinct hues for the grid slots, in slot order;
// grey for the built-in model.
Colour SlotColour(std::int32_t slot, unsigned char kind);

// The map's height in pixels for the request's width and region, at least 1:
// as many pixels a degree of latitude as of longitude. A double, since a
// narrow region makes it larger than any picture can be.
double MapHeight(const MapRequest& request);

// The longitude, in (-180, 180], and latitude of the centre of map pixel
// (x, y).
void PixelCentre(const MapRequest& request, std::int32_t mapHeight, std::int32_t x, std::int32_t y,
                 double& lon, double& lat);

// Draws the map of `engine`'s table over the request's region and its legend.
// A graticule line runs through the pixel column (row) whose span holds a
// multiple of the step, inside the map but not on its west (north) edge.
// Longitude labels (150W, 0, 30E, ...) stand right of their line along the
// bottom edge and latitude labels (60N, 0, 30S, ...) above their line along
// the west edge, each on a paper box; a label that would leave the map or
// touch another is left out.
Picture DrawCoverageMap(const GeoidEngine& engine, const MapRequest& request);

}  // namespace hovra::cli
