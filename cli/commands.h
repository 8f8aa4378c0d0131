// The subcommands of the `hovra` command-line host, each defined in its own
// folder (cli/height/, cli/grids/, ...) and run by RunCommand
// (cli/common/command.h).
#pragma once

#include "cli/common/command.h"

namespace hovra::cli {

extern const Command kHeightCommand;    // hovra height
extern const Command kGridsCommand;     // hovra grids
extern const Command kInstallCommand;   // hovra install
extern const Command kImportCommand;    // hovra import
extern const Command kExportCommand;    // hovra export
extern const Command kDemCommand;       // hovra dem
extern const Command kCompressCommand;  // hovra compress

}  // namespace hovra::cli
