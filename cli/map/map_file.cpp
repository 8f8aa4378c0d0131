#include "cli/map/map_file.h"

#include "cli/conversion/staged_output.h"
#include "cli/raster/raster_file.h"

namespace hovra::cli {

bool WriteMapFile(const GeoidEngine& engine, const MapRequest& request, const std::string& path,
                  bool force, std::string& error) {
  if (!CheckTarget(path, "", force, error)) return false;
  const Picture picture = DrawCoverageMap(engine, request);
  StagedOutput staged;
  if (!BeginStagedOutput(path, force, staged, error)) return false;
  // GDAL writes the file itself; the staging file only reserves its name.
  conversion::Close(staged.file);
  staged.file = -1;
  if (!WritePng(staged.path, picture.width, picture.height, picture.rgb, error)) {
    DiscardStagedOutput(staged);
    return false;
  }
  return CommitStagedOutput(staged, error);
}

}  // namespace hovra::cli
