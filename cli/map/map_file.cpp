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
  // GDAL opens the file itself; the staging file's handle holds its lock
  // meanwhile.
  return WritePng(picture.width, picture.height, picture.rgb, {staged.file, staged.path, path},
                  error) &&
         CommitStagedOutput(staged, error);
}

}  // namespace hovra::cli
