// Where the import reads heights: GTX, ISG, NGS .bin and NRCan .byn files
// through the tool's own readers, or, in a build with GDAL, any raster
// format that GDAL reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/import/gtx_reader.h"

namespace hovra::cli {

class HeightSource {
 public:
  virtual ~HeightSource() = default;

  // Where the nodes lie: rows from the south, columns from the west, each
  // node at origin + index * spacing.
  virtual const SourceGeometry& geometry() const = 0;

  // Heights of columns firstColumn ... firstColumn + count - 1 of row `row`,
  // in metres. False when the read fails or they lie outside the grid.
  virtual bool ReadHeights(std::int32_t row, std::int32_t firstColumn, std::int32_t count,
                           float* heights) = 0;

  // Whether a height read stands for a node without one (the format's
  // no-data value, or not a finite number).
  virtual bool IsNoData(float height) const = 0;

  // Why the last ReadHeights failed, when the source can tell; else empty.
  virtual std::string ReadFailure() const { return ""; }

  // The unit the file gives its heights in, as it spells it; empty when it
  // names none (GTX: metres by definition).
  virtual std::string UnitText() const { return ""; }
};

// Opens the grid at `path`, band `band` (1 for the first): a name ending in
// ".gtx" (either case) is read as GTX, checked in every header field and its
// length; an NGS .bin or NRCan .byn grid (told by its header's counts
// against the file's length, or else by the name's extension) and an ISG
// grid (told by a line beginning with begin_of_head within the first MiB,
// or by the extension ".isg") by the tool's own readers, in every build;
// any other through GDAL when the build has it, which refuses a raster that
// holds no geoid heights (see RasterSource::Open; a raster of several bands
// unless `bandChosen`). The file must be a regular file; it is opened for
// reading only and never blocks. Null with a message when it cannot be read.
std::unique_ptr<HeightSource> OpenHeightSource(const std::string& path, int band,
                                               std::string& error, bool bandChosen = true);

// Whether this build reads formats other than the tool's own (GDAL's).
bool ReadsRasterFormats();

}  // namespace hovra::cli
