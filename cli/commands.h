// Subcommands of the `hovra` command-line host. Each takes the arguments that
// follow the program name (argv[0] is the subcommand's own name), writes its
// results to stdout and its messages to stderr, and returns the process exit
// status: 0 on success, non-zero on any error.
#pragma once

namespace hovra::cli {

int RunHeightCommand(int argc, char** argv);    // hovra height
int RunGridsCommand(int argc, char** argv);     // hovra grids
int RunImportCommand(int argc, char** argv);    // hovra import
int RunCompressCommand(int argc, char** argv);  // hovra compress
int RunExportCommand(int argc, char** argv);    // hovra export
int RunDemCommand(int argc, char** argv);       // hovra dem
int RunInstallCommand(int argc, char** argv);   // hovra install

}  // namespace hovra::cli
