// hovra: the command-line host of the hovra32 library. The first word names
// the subcommand; each subcommand parses the rest.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/messages.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

// The subcommands, in the order the help lists them.
constexpr Command kCommands[] = {
    {"height", hovra::cli::RunHeightCommand,
     "geoid heights for a position or a batch, and h/H conversions"},
    {"grids", hovra::cli::RunGridsCommand, "the grid table, or the grids that answered a batch"},
    {"import", hovra::cli::RunImportCommand,
     "a real geoid grid (GTX) or a region of it as a float grid to compress"},
    {"export", hovra::cli::RunExportCommand,
     "a zoned grid file as a float raster (GTX, GeoTIFF, ...) through GDAL"},
    {"compress", hovra::cli::RunCompressCommand,
     "a float grid as a zoned grid file, with the smallest zone count that holds it"},
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "Usage: hovra COMMAND [options]\n"
               "       hovra --version | --help\n"
               "\n"
               "Commands:\n");
  for (const Command& command : kCommands) {
    std::fprintf(to, "  %-8s %s\n", command.name, command.summary);
  }
  std::fprintf(to, "\n'hovra COMMAND --help' describes a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return hovra::cli::kExitUsage;
  }
  const char* word = argv[1];
  if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
      std::strcmp(word, "help") == 0) {
    PrintUsage(stdout);
    return hovra::cli::kExitSuccess;
  }
  if (std::strcmp(word, "--version") == 0) {
    std::printf("hovra %s\n", HOVRA_VERSION);
    return hovra::cli::kExitSuccess;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(word, command.name) == 0) return command.run(argc - 1, argv + 1);
  }
  return hovra::cli::ReportUsageError("hovra", "unknown command '" + std::string(word) + "'");
}
