#include "cli/import/import_options.h"

#include <cfloat>
#include <cmath>

#include "cli/common/number_text.h"

namespace hovra::cli {

bool ReadHeightOptions(const Arguments& args, ImportRequest& request, std::string& error) {
  if (args.Has("fill")) {
    double height = 0.0;
    // Stored as a float: beyond float's range it would be no height at all.
    if (!ParseNumber(args.Value("fill"), height) || !std::isfinite(height) ||
        std::fabs(height) > FLT_MAX) {
      error = "--fill needs a height in metres";
      return false;
    }
    request.fill = static_cast<float>(height);
  }
  if (args.Has("units")) {
    HeightUnit unit;
    if (!ParseUnitOption(args.Value("units"), unit)) {
      error = "--units " + args.Value("units") + ": the heights' unit is one of " + kUnitChoices;
      return false;
    }
    request.units = unit;
  }
  return true;
}

}  // namespace hovra::cli
