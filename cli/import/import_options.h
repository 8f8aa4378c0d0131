// The options of the heights' import that `hovra import` and `hovra install`
// share: --fill HEIGHT and --units UNIT.
#pragma once

#include <string>

#include "cli/common/arguments.h"
#include "cli/import/grid_import.h"

namespace hovra::cli {

// Reads --fill (a finite height in metres within float's range) and --units
// (metres, cm, mm, ft or us-ft) of `args` into `request`. False with a
// usage message.
bool ReadHeightOptions(const Arguments& args, ImportRequest& request, std::string& error);

}  // namespace hovra::cli
